// Waves: a sine wave travelling across the picture ("Main") or across the
// scene drawn so far ("MainFX"), displacing the texture lookup.
//
// The program sets every frame:
//   direction    minus the unit travel vector (x, y)
//   direction_n  the unit displacement vector (x, y)
//   frequency    1 / wave length, in units of the picture height
//   amplitude    displacement in texture units (already faded with the item)
//   time         the wave's phase
//   Scale        (aspect / S, 1 / S): texture coordinates to picture heights
//   Background   the picture (Main) or the scene drawn so far (MainFX)
//   Mask         optional; its alpha weights the effect, none means everywhere

float2 Scale = {1, 1};
float2 direction = {-1, 0};
float2 direction_n = {0, 1};
float frequency = 38.461538;
float amplitude = 0.0125;
float time = 0;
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
// A stage without a texture reads (0, 0, 0, 1): no mask weighs 1.
float MaskWeight(vec2 uv) { return texture(MaskSampler, uv).a; }

vec2 Waved(vec2 uv, float weight) {
  float phase = dot(uv * Scale, direction) * frequency + time;
  return uv + direction_n * (amplitude * weight * sin(phase));
}
)";

// Over the picture: the displaced picture, blended in by the mask so that
// unmasked parts keep what is already drawn.
technique Main {
  pass Waves {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        fragColor = vec4(texture(BackgroundSampler, Waved(vTex0, 1.0)).rgb, MaskWeight(vTex0));
      }
    )";
  }
}

// Over the scene copy into a fresh target: every pixel is written, the
// displacement weighted by the mask.
technique MainFX {
  pass Waves {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        fragColor = vec4(texture(BackgroundSampler, Waved(vTex0, MaskWeight(vTex0))).rgb, 1.0);
      }
    )";
  }
}
