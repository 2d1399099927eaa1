// Fire: flames in a region of the picture, drawn on the region's grid. The
// grid's texture coordinates run across the region (u, 0 to 1 / pattern
// width) and up it (v, 0 at the top edge, 1 at the base).
//
// The program sets every frame:
//   WorldViewProj, ViewProj   effect-space matrices (vertex processing is
//                the device's own; kept for effects that need them)
//   Pattern      the flame pattern (grey, hot at the bottom row)
//   Noise        a grey noise that tiles; three layers of it scroll up
//   c11, c12, c13  the layers' offsets (0, t x rate)
//   ColorK1      colour at the fire's edge; ColorK1 + ColorK2 where hottest
//   Brightness   the flames' strength (0: invisible)
//   Density      added to the heat (-1: no fire, 0: the pattern's own)
//   bg_scale_factor  the picture's fit scale (kept for effects that need it)
//   Background, Mask   the scene and an optional mask (screen position)
//
// "Main" (and "AsEffect", the same for a fire background) adds the flames to
// what is drawn. "Copy" puts the scene copy back unchanged, for an effect
// that draws over the scene drawn so far into a fresh target.

float4x4 WorldViewProj;
float4x4 ViewProj;
float2 c11 = {0, 0};
float2 c12 = {0, 0};
float2 c13 = {0, 0};
float3 ColorK1 = {1, 0, 0};
float3 ColorK2 = {0, 1, 0};
float2 bg_scale_factor = {1, 1};
float Brightness = 0.3;
float Density = 0;
texture Background;
texture Mask;
texture Noise;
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
sampler NoiseSampler = sampler_state {
  Texture = <Noise>;
  AddressU = Wrap;
  AddressV = Wrap;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};
sampler PatternSampler = sampler_state {
  Texture = <Pattern>;
  AddressU = Wrap;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
vec4 Flames(vec2 uv) {
  // Three noise layers rising at their own rates; their sum bends the
  // pattern sideways and upwards, more towards the flames' tips.
  float n1 = texture(NoiseSampler, uv * vec2(1.0, 0.8) + c11 * 0.35).r;
  float n2 = texture(NoiseSampler, uv * vec2(2.0, 1.6) + c12 * 0.35).r;
  float n3 = texture(NoiseSampler, uv * vec2(4.0, 3.2) + c13 * 0.35).r;
  float n = (n1 + 0.5 * n2 + 0.25 * n3) / 1.75;
  float tip = 1.0 - uv.y;
  vec2 bent = uv + vec2((n - 0.5) * 0.25, (n - 0.5) * 0.35) * tip;
  float heat = texture(PatternSampler, vec2(bent.x, clamp(bent.y, 0.0, 1.0))).r;
  heat = clamp(heat * (0.6 + 0.8 * n) + Density, 0.0, 1.0);
  vec2 screen = (vel_PixelPos + 0.5) * vel_TargetSize.zw;
  float weight = texture(MaskSampler, screen).a;
  vec3 colour = ColorK1 + ColorK2 * heat * heat;
  float strength = clamp(heat * Brightness * 3.0, 0.0, 1.0) * weight;
  return vec4(colour, strength);
}
)";

technique Main {
  pass Fire {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = Flames(vTex0); }
    )";
  }
}

technique AsEffect {
  pass Fire {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = Flames(vTex0); }
    )";
  }
}

technique Copy {
  pass Copy {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(texture(BackgroundSampler, vTex0).rgb, 1.0); }
    )";
  }
}
