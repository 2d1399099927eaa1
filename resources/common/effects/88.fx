// Underwater: the picture ("Main") or the scene drawn so far ("MainFX")
// wavering as seen through moving water: two crossing sine displacements.
//
// The program sets every frame:
//   frequency   ((W / H) f, f), f = 1 / wave length in picture heights:
//               waves per texture unit across and down, in radians
//   amplitude   displacement in texture units
//   time        the waves' phase
//   Scale, Background, Mask   the standard parameters; the mask's alpha
//               weights the displacement, none means everywhere

float2 Scale = {1, 1};
float2 frequency = {13.2, 9.9};
float amplitude = 0.00625;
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
vec2 Wavered(vec2 uv) {
  float weight = texture(MaskSampler, uv).a;
  vec2 d = vec2(sin(uv.y * frequency.y + time * 3.0) + 0.5 * sin(uv.y * frequency.y * 2.3 - time * 2.0),
                cos(uv.x * frequency.x + time * 2.5) + 0.5 * cos(uv.x * frequency.x * 1.7 + time * 1.5));
  return uv + d * (amplitude * weight);
}
)";

technique Main {
  pass Waver {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(texture(BackgroundSampler, Wavered(vTex0)).rgb, 1.0); }
    )";
  }
}

technique MainFX {
  pass Waver {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(texture(BackgroundSampler, Wavered(vTex0)).rgb, 1.0); }
    )";
  }
}
