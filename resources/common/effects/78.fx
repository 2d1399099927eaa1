// Pattern brush: a pattern picture tiled over the picture ("Main") or over
// the scene drawn so far ("MainFX"), rotated, scaled, mirrored and shifted.
//
// The program sets every frame:
//   mix_color     tint of the pattern; its alpha fades it (the item's visibility)
//   Pattern       the pattern's current frame (tiles: wrap addressing)
//   coord_transf  the 2 x 2 row-vector transform (M11, M12, M21, M22) from
//                 texture coordinates to pattern tiles (scale, mirror, rotation)
//   offset        the pattern's shift, in tiles
//   scale         (pattern width / height, 1); the tiles' own aspect
//   Scale, Background, Mask   the standard parameters; the mask's alpha
//                 weights the pattern, none means everywhere

float2 Scale = {1, 1};
float4 mix_color = {1, 1, 1, 1};
float2 scale = {1, 1};
float2 offset = {0, 0};
float4 coord_transf = {1, 0, 0, 1};
texture Background;
texture Mask;
texture Pattern;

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
sampler PatternSampler = sampler_state {
  Texture = <Pattern>;
  AddressU = Wrap;
  AddressV = Wrap;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
// The pattern's colour over a picture point, its alpha already weighted.
vec4 PatternAt(vec2 uv) {
  vec2 tile = vec2(uv.x * coord_transf.x + uv.y * coord_transf.z,
                   uv.x * coord_transf.y + uv.y * coord_transf.w) + offset;
  vec4 p = texture(PatternSampler, tile) * mix_color;
  p.a *= texture(MaskSampler, uv).a;
  return p;
}
)";

technique Main {
  pass Pattern {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = PatternAt(vTex0); }
    )";
  }
}

technique MainFX {
  pass Pattern {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec4 p = PatternAt(vTex0);
        fragColor = vec4(mix(texture(BackgroundSampler, vTex0).rgb, p.rgb, p.a), 1.0);
      }
    )";
  }
}
