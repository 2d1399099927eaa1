/*
 * Checks the run-time state of one effect: parameter values set by name, the current technique,
 * the begin and end calls around passes, and the change stamps. Each test builds its own object
 * from the same small effect text, so no state carries over between them. A setter stores the
 * value and raises a stamp only when something really changed. CommitChanges and
 * ForEachChangedSince are how a consumer learns that there is something new to upload.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/load/effect_params.h"

namespace vel::gfx {
namespace {

// Declaration order is relied on below: weights comes before Background, and Main is technique 0
// with two passes.
EffectParams MakeParams() {
  const auto r = ParseEffect(std::string_view(R"(
    float amplitude = 0.5;
    float2 Scale = {1, 1};
    float4 color = {0.1, 0.2, 0.3, 0.4};
    float weights[4];
    float4x4 ViewProj;
    texture Background;
    sampler Smp = sampler_state { Texture = <Background>; };
    technique Main { pass A { } pass B { } }
    technique MainFX { pass Only { } }
  )"));
  // A fatal assertion would not compile here, because it returns without a value and this function
  // has to return one.
  EXPECT_TRUE(r.ok()) << r.error;
  return EffectParams(r.value);
}

// Copies the values out, so a result can be compared with a vector and is not altered by later
// setters.
std::vector<float> Floats(const EffectParams& p, const char* name) {
  const auto s = p.Floats(p.FindParameter(name));
  return {s.begin(), s.end()};
}

TEST(EffectParams, ValuesStartAtDefaultsAndAreSetByName) {
  EffectParams p = MakeParams();
  EXPECT_EQ(Floats(p, "amplitude"), (std::vector<float>{0.5f}));
  // The text gives no initial values for weights, so all four floats start at zero.
  EXPECT_EQ(Floats(p, "weights"), (std::vector<float>{0, 0, 0, 0}));

  EXPECT_TRUE(p.SetFloat("amplitude", 2.0f));
  EXPECT_EQ(Floats(p, "amplitude"), (std::vector<float>{2.0f}));

  const float three[3] = {7, 8, 9};
  EXPECT_TRUE(p.SetFloatArray("weights", three, 3));  // the fourth keeps its value
  EXPECT_EQ(Floats(p, "weights"), (std::vector<float>{7, 8, 9, 0}));
  const float many[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(p.SetFloatArray("Scale", many, 6));  // only as many as the parameter holds
  EXPECT_EQ(Floats(p, "Scale"), (std::vector<float>{1, 2}));

  EXPECT_TRUE(p.SetVector("Scale", {5, 6, 7, 8}));
  EXPECT_EQ(Floats(p, "Scale"), (std::vector<float>{5, 6}));
  EXPECT_TRUE(p.SetFloat("color", 0.9f));  // first component only
  EXPECT_EQ(Floats(p, "color"), (std::vector<float>{0.9f, 0.2f, 0.3f, 0.4f}));

  Matrix m;
  // Row 3, column 0 lands at 3 * 4 + 0 = 12 in the flat list. Element 0 is 1 without being set,
  // because a new Matrix starts with ones on its diagonal there.
  m.m[3][0] = 4;
  EXPECT_TRUE(p.SetMatrix("ViewProj", m));
  EXPECT_EQ(Floats(p, "ViewProj")[12], 4.0f);
  EXPECT_EQ(Floats(p, "ViewProj")[0], 1.0f);
  EXPECT_FALSE(p.SetMatrix("color", m));

  int tex1 = 0, tex2 = 0;
  // Starts as a non-null pointer so that the null expected below proves the call wrote the old
  // value. The addresses of the two ints serve merely as distinct handles.
  EffectTexture previous = &tex2;
  EXPECT_TRUE(p.SetTexture("Background", &tex1, &previous));
  EXPECT_EQ(previous, nullptr);
  EXPECT_TRUE(p.SetTexture("Background", &tex2, &previous));
  EXPECT_EQ(previous, &tex1);
  // A sampler holds no texture of its own here: it yields whatever is currently set on the
  // parameter it names.
  EXPECT_EQ(p.SamplerTexture(p.FindParameter("Smp")), &tex2);
}

TEST(EffectParams, UnknownNamesAndWrongKindsAreIgnored) {
  EffectParams p = MakeParams();
  const uint64_t stamp = p.Stamp();
  int tex = 0;
  EXPECT_FALSE(p.SetFloat("frequency", 1.0f));
  EXPECT_FALSE(p.SetFloat("amplitudE", 1.0f));  // names are case-sensitive
  EXPECT_FALSE(p.SetTexture("Mask", &tex));
  EXPECT_FALSE(p.SetTexture("amplitude", &tex));
  EXPECT_FALSE(p.SetTexture("Smp", &tex));
  EXPECT_FALSE(p.SetFloat("Background", 1.0f));
  // Rejected calls must leave the stamp alone, or consumers would upload again for nothing.
  EXPECT_EQ(p.Stamp(), stamp);
  EXPECT_EQ(Floats(p, "amplitude"), (std::vector<float>{0.5f}));
}

TEST(EffectParams, TechniqueSelectionAndPassBookkeeping) {
  EffectParams p = MakeParams();
  // The first declared technique is current until another is chosen.
  EXPECT_EQ(p.CurrentTechnique()->name, "Main");
  EXPECT_FALSE(p.SetTechnique("Blend_Sum"));  // unknown: keeps the current one
  EXPECT_EQ(p.CurrentTechnique()->name, "Main");
  EXPECT_TRUE(p.SetTechnique("MainFX"));
  EXPECT_EQ(p.TechniqueIndex(), 1);
  EXPECT_TRUE(p.SetTechnique("Main"));

  EXPECT_FALSE(p.BeginPass(0));  // not begun
  // Begin returns the number of passes of the current technique, so 0 doubles as the sign of
  // failure.
  EXPECT_EQ(p.Begin(), 2u);
  EXPECT_EQ(p.Begin(), 0u);  // already begun
  EXPECT_FALSE(p.SetTechnique("MainFX"));  // not between Begin and End
  EXPECT_FALSE(p.BeginPass(2));
  EXPECT_FALSE(p.CommitChanges());  // outside a pass
  ASSERT_TRUE(p.BeginPass(1));
  EXPECT_EQ(p.CurrentPass()->name, "B");
  EXPECT_FALSE(p.BeginPass(0));  // a pass is open
  // Nothing was set since BeginPass, so there is nothing to commit. The setter below makes the
  // next call return true once, and that call uses up the change.
  EXPECT_FALSE(p.CommitChanges());
  p.SetFloat("amplitude", 3.0f);
  EXPECT_TRUE(p.CommitChanges());
  EXPECT_FALSE(p.CommitChanges());
  EXPECT_TRUE(p.EndPass());
  EXPECT_FALSE(p.EndPass());
  EXPECT_EQ(p.ActivePass(), -1);
  EXPECT_TRUE(p.End());
  EXPECT_FALSE(p.End());
  EXPECT_FALSE(p.Begun());

  EffectParams none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.Begin(), 0u);
  EXPECT_FALSE(none.SetFloat("amplitude", 1));
}

TEST(EffectParams, ChangeStampsReportOnlyWhatChanged) {
  EffectParams p = MakeParams();
  std::vector<int> all;
  // Stamp 0 lies before every parameter's own stamp, so even untouched defaults are reported.
  p.ForEachChangedSince(0, [&](int i) { all.push_back(i); });
  EXPECT_EQ(all.size(), p.Desc().params.size());  // a new consumer uploads everything

  const uint64_t synced = p.Stamp();
  p.SetFloat("amplitude", 0.5f);  // the same value: no change
  int tex = 0;
  p.SetTexture("Background", &tex);
  const float w[2] = {1, 2};
  p.SetFloatArray("weights", w, 2);
  std::vector<int> changed;
  p.ForEachChangedSince(synced, [&](int i) { changed.push_back(i); });
  // The order is that of declaration, not of the calls: Background was set first but is listed
  // second. Setting two of the four weights marks the whole parameter.
  EXPECT_EQ(changed, (std::vector<int>{p.FindParameter("weights"), p.FindParameter("Background")}));
  EXPECT_GT(p.ChangeStamp(p.FindParameter("weights")), synced);
  EXPECT_LE(p.ChangeStamp(p.FindParameter("amplitude")), synced);
}

}  // namespace
}  // namespace vel::gfx
