// Background copy: the picture ("Main") or the scene drawn so far ("MainFX")
// drawn again, shifted by `offset` (texture units). An offset component of
// 1 or more mirrors the copy about that axis instead (the copy at x reads
// offset.x - x): a vertical mirror with a small shift is a reflection.
//
// The program sets every frame:
//   offset       (x, y) in texture units
//   Scale        (aspect / S, 1 / S); not needed here
//   Background   the picture (Main) or the scene drawn so far (MainFX)
//   Mask         optional; its alpha weights the copy, none means everywhere

float2 Scale = {1, 1};
float2 offset = {0, 0};
texture Background;
texture Mask;

sampler BackgroundSampler = sampler_state {
  Texture = <Background>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};
sampler MaskSampler = sampler_state {
  Texture = <Mask>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
float MaskWeight(vec2 uv) { return texture(MaskSampler, uv).a; }

vec2 CopyCoord(vec2 uv) {
  bvec2 mirrored = greaterThanEqual(offset, vec2(1.0));
  return mix(uv - offset, offset - uv, vec2(mirrored));
}
)";

technique Main {
  pass Copy {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        fragColor = vec4(texture(BackgroundSampler, CopyCoord(vTex0)).rgb, MaskWeight(vTex0));
      }
    )";
  }
}

technique MainFX {
  pass Copy {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec3 scene = texture(BackgroundSampler, vTex0).rgb;
        vec3 copy = texture(BackgroundSampler, CopyCoord(vTex0)).rgb;
        fragColor = vec4(mix(scene, copy, MaskWeight(vTex0)), 1.0);
      }
    )";
  }
}
