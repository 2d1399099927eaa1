// Light: two effects share this file.
//
// "Main" / "MainFX": the picture or the scene drawn so far made brighter by
// `multiplier` (colour x (1 + multiplier)), weighted by the mask's alpha.
//   multiplier   the pulsing strength (0: unchanged)
//   Scale, Background, Mask   the standard parameters
//
// "Blend_Normal", "Blend_Screen", "PS_ColorDodge", "Blend_Sum": a light
// picture `Texture2` tinted by `BlendColor` laid over the scene `Texture1`;
// BlendColor's alpha is the strength, the light picture's alpha its cover.
// Every pixel is written.
//   normal   mix(scene, light, a)        screen   1 - (1 - scene)(1 - a light)
//   dodge    scene / (1 - a light)       sum      scene + a light

float2 Scale = {1, 1};
float multiplier = 0;
float4 BlendColor = {1, 1, 1, 1};
texture Background;
texture Mask;
texture Texture1;
texture Texture2;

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
sampler SceneSampler = sampler_state {
  Texture = <Texture1>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};
sampler LightSampler = sampler_state {
  Texture = <Texture2>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
vec3 Brightened(vec2 uv) {
  float weight = texture(MaskSampler, uv).a;
  return texture(BackgroundSampler, uv).rgb * (1.0 + multiplier * weight);
}
// The light's contribution: its colour tinted, times strength and cover.
vec3 Light(vec2 uv) {
  vec4 l = texture(LightSampler, uv);
  return l.rgb * BlendColor.rgb * (BlendColor.a * l.a);
}
vec3 Scene(vec2 uv) { return texture(SceneSampler, uv).rgb; }
)";

technique Main {
  pass Light {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(Brightened(vTex0), 1.0); }
    )";
  }
}

technique MainFX {
  pass Light {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(Brightened(vTex0), 1.0); }
    )";
  }
}

technique Blend_Normal {
  pass Blend {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec4 l = texture(LightSampler, vTex0);
        float a = BlendColor.a * l.a;
        fragColor = vec4(mix(Scene(vTex0), l.rgb * BlendColor.rgb, a), 1.0);
      }
    )";
  }
}

technique Blend_Screen {
  pass Blend {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        fragColor = vec4(1.0 - (1.0 - Scene(vTex0)) * (1.0 - Light(vTex0)), 1.0);
      }
    )";
  }
}

technique PS_ColorDodge {
  pass Blend {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec3 l = min(Light(vTex0), vec3(0.999));
        fragColor = vec4(min(Scene(vTex0) / (1.0 - l), vec3(1.0)), 1.0);
      }
    )";
  }
}

technique Blend_Sum {
  pass Blend {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = vec4(min(Scene(vTex0) + Light(vTex0), vec3(1.0)), 1.0); }
    )";
  }
}
