// Glow: sprites drawn with a soft glow. A glowing object draws
//   1. "Blend_Max":    the glow sprites (Texture1, vertex colours) into its own
//                      cleared target, keeping the brightest of overlapping glows;
//   2. "Blend_Screen" or "Blend_Normal": the scene copy (Texture1) with that
//                      target (Texture2) tinted by BlendColor over the picture quad;
//   3. "Common":       the sprites themselves (Texture1) over their glow.
// BlendColor's alpha is the glow's strength (visibility x intensity).

float4 BlendColor = {1, 1, 1, 1};
texture Texture1;
texture Texture2;

sampler Sampler1 = sampler_state {
  Texture = <Texture1>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};
sampler Sampler2 = sampler_state {
  Texture = <Texture2>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};

glsl R"(
// The glow target holds colours premultiplied by their alpha.
vec3 GlowLight(vec2 uv) { return texture(Sampler2, uv).rgb * BlendColor.rgb * BlendColor.a; }
float GlowCover(vec2 uv) { return texture(Sampler2, uv).a * BlendColor.a; }
)";

technique Blend_Max {
  pass Glow {
    AlphaBlendEnable = True;
    BlendOp = Max;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec4 c = texture(Sampler1, vTex0) * vDiffuse;
        fragColor = vec4(c.rgb * c.a, c.a);
      }
    )";
  }
}

// Screen blend, for additive sprites: 1 - (1 - scene) x (1 - glow).
technique Blend_Screen {
  pass Composite {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec3 scene = texture(Sampler1, vTex0).rgb;
        vec3 glow = clamp(GlowLight(vTex0), 0.0, 1.0);
        fragColor = vec4(1.0 - (1.0 - scene) * (1.0 - glow), 1.0);
      }
    )";
  }
}

// Normal blend: the glow laid over the scene by its coverage.
technique Blend_Normal {
  pass Composite {
    AlphaBlendEnable = False;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        vec3 scene = texture(Sampler1, vTex0).rgb;
        vec3 c = scene * (1.0 - clamp(GlowCover(vTex0), 0.0, 1.0)) + GlowLight(vTex0);
        fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
      }
    )";
  }
}

technique Common {
  pass Sprites {
    AlphaBlendEnable = True;
    BlendOp = Add;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    ZWriteEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() { fragColor = texture(Sampler1, vTex0) * vDiffuse; }
    )";
  }
}
