// Water: the picture ("Main") or the scene drawn so far ("MainFX") seen
// through a moving water surface: a bump map turned by a rotating transform
// and scrolled with time, directional waves, a highlight and a colour.
//
// The program sets every frame:
//   BumpMap      the surface's slope (x in red, y in green, around 0.5)
//   BampTrans    the 2 x 2 transform (row vector) of the slope into a texture
//                offset; it rotates, its length is the bump strength
//   P1, P2       surface shape: P1.x = c - 1 for the curve factor c flattens
//                the waves towards the top of the picture (distance)
//   Time         the phase of waves and bump scrolling
//   Direction1   wave vector: phase = dot(picture point, Direction1) + Time
//   Direction2   the waves' displacement (direction x amplitude)
//   Shadows      how much the troughs darken (0: not at all)
//   Vhalf        unit half vector of the highlight
//   Color        colour the water tints with (white: none)
//   Scale        (aspect / S, 1 / S): texture coordinates to picture heights / S
//   Background, Mask   the standard parameters; the mask's alpha marks the
//                water, none means everywhere

float2 Scale = {1, 1};
float4 BampTrans = {0.02, 0, 0, 0.02};
float3 P1 = {-0.998, -1, -0.998};
float3 P2 = {1, 0, 1};
float Time = 0;
float2 Direction1 = {-34.8, -29.2};
float2 Direction2 = {-0.0019, -0.0016};
float Shadows = 0;
float3 Vhalf = {0.447214, 0.894427, 0};
float3 Color = {1, 1, 1};
texture Background;
texture Mask;
texture BumpMap;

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
sampler BumpSampler = sampler_state {
  Texture = <BumpMap>;
  AddressU = Wrap;
  AddressV = Wrap;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
// The water's colour at a picture point and how much of it to show.
vec4 Water(vec2 uv) {
  float weight = texture(MaskSampler, uv).a;
  // Nearer the bottom of the picture the surface is nearer: bigger waves.
  float depth = 1.0 / (1.0 - P1.x * uv.y);
  vec2 p = uv * Scale * depth;
  // Two layers of the bump map scrolling apart (a missing map reads as a
  // constant slope, which only shifts the picture by the bump strength).
  vec2 s1 = texture(BumpSampler, p * 1.5 + vec2(0.013, 0.021) * Time).rg;
  vec2 s2 = texture(BumpSampler, p * 2.3 - vec2(0.017, 0.011) * Time).rg;
  vec2 slope = (s1 + s2) - vec2(1.0);
  vec2 bump = vec2(slope.x * BampTrans.x + slope.y * BampTrans.z, slope.x * BampTrans.y + slope.y * BampTrans.w);
  float phase = dot(p, Direction1) + Time;
  vec2 wave = Direction2 * cos(phase);
  vec2 at = uv + (bump + wave) * weight;
  vec3 c = texture(BackgroundSampler, at).rgb * Color;
  // A surface normal from the slope and the wave for the highlight and troughs.
  vec3 n = normalize(vec3(slope * 0.3 + normalize(Direction1 + vec2(1e-6)) * sin(phase) * 0.1, 1.0));
  float highlight = pow(max(dot(n, normalize(vec3(Vhalf.xy * 0.15, 1.0 + Vhalf.z))), 0.0), 96.0);
  float trough = 0.5 - 0.5 * sin(phase);
  c = c * (1.0 - Shadows * trough * 0.3) + vec3(highlight * 0.2);
  return vec4(min(c, vec3(1.0)), weight);
}
)";

technique Main {
  pass Water {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = Water(vTex0); }
    )";
  }
}

technique MainFX {
  pass Water {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec4 w = Water(vTex0);
        fragColor = vec4(mix(texture(BackgroundSampler, vTex0).rgb, w.rgb, w.a), 1.0);
      }
    )";
  }
}
