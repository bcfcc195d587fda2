// Member lookup under names that collide: the keyed hash spreads names that a 31-multiplier hash
// puts together, and lookups, repeats and changes hold when every name hashes alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/codec.h"
#include "formats/json.h"
#include "formats/json_model.h"
#include "peers/peer_hostile.h"

namespace zevrin {
namespace {

// With 7 for every name, the hash cannot tell members apart, so a correct lookup has to come from
// comparing the names themselves.
std::uint32_t ConstantHash(const char16_t*, std::uint32_t) { return 7; }

// The sum wraps modulo 2^32. "Aa" gives 65 * 31 + 97 = 2112 and "BB" gives 66 * 31 + 66 = 2112, so
// swapping one pair for the other anywhere in a name leaves the hash unchanged.
std::uint32_t MultiplierHash(const char16_t* s, std::uint32_t n) {
  std::uint32_t h = 0;
  for (std::uint32_t i = 0; i < n; ++i) h = h * 31 + s[i];
  return h;
}

// Restoring in the destructor puts the previous hash back even when a failed ASSERT leaves the
// test early. Declare it before the documents that use it: they are then destroyed first, while
// their hash is still installed.
class ScopedHash {
 public:
  explicit ScopedHash(JsonNameHashFunction hash) : previous_(SetJsonNameHashForTest(hash)) {}
  ~ScopedHash() { SetJsonNameHashForTest(previous_); }

 private:
  JsonNameHashFunction previous_;
};

TEST(JsonHash, KeyedHashSpreadsCollidingNames) {
  std::set<std::uint32_t> multiplier, keyed;
  for (unsigned i = 0; i < 4096; ++i) {
    std::u16string name;
    // Each of the 12 bits of i picks one pair, so 4096 values give 4096 distinct names of 24
    // characters. For i = 5 the name is BBAaBB followed by nine times Aa.
    for (int b = 0; b < 12; ++b) name += (i >> b) & 1 ? u"BB" : u"Aa";
    multiplier.insert(MultiplierHash(name.data(), static_cast<std::uint32_t>(name.size())));
    keyed.insert(JsonNameHash(name.data(), static_cast<std::uint32_t>(name.size())));
  }
  EXPECT_EQ(multiplier.size(), 1u);  // the names really collide under the plain hash
  // Up to 95 chance repeats among the 4096 names are tolerated.
  EXPECT_GT(keyed.size(), 4000u);
}

TEST(JsonHash, LookupsRepeatsAndChangesHoldWhateverTheHash) {
  const struct {
    const char* name;
    JsonNameHashFunction hash;
  } hashes[] = {{"keyed", nullptr}, {"constant", ConstantHash}, {"multiplier", MultiplierHash}};
  std::string text = "{";
  for (int i = 0; i < 2000; ++i) text += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a trailing comma, which lets these two repeats follow directly. They change
  // values but add no members, hence the count of 2000 below.
  text += R"("n5":"last","n1999":"end"})";
  for (const auto& h : hashes) {
    ScopedHash scoped(h.hash);
    JsonDocument d;
    ASSERT_TRUE(d.Load(text)) << h.name;
    EXPECT_EQ(d.CountAt(""), 2000) << h.name;
    EXPECT_EQ(d.TextAt("n5"), "last") << h.name;
    EXPECT_EQ(d.NameAt("[5]"), "n5") << h.name;  // a repeat keeps the first place
    EXPECT_EQ(d.TextAt("[1999]"), "end") << h.name;
    EXPECT_EQ(d.TextAt("nope"), "") << h.name;
    for (int i = 0; i < 2000; i += 97) {
      if (i != 5) {
        EXPECT_EQ(d.TextAt("n" + std::to_string(i)), std::to_string(i)) << h.name << " " << i;
      }
    }
    // New members after a parsed index, an existing one changed, and the copy into fresh storage
    // that many rewrites bring about.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(d.SetText("m" + std::to_string(i), "v")) << h.name;
    ASSERT_TRUE(d.SetText("n9", "changed"));
    // Twenty values of 40000 characters replace each other here. n0 no longer holds "0"
    // afterwards, so the next loop over the parsed members starts at 1.
    for (int round = 0; round < 20; ++round) ASSERT_TRUE(d.SetText("n0", std::string(40000, 'a' + round)));
    // 2000 parsed plus 600 new members; rewriting n9 and n0 adds none. New members go behind the
    // parsed ones, which puts m0 at position 2000.
    EXPECT_EQ(d.CountAt(""), 2600) << h.name;
    EXPECT_EQ(d.TextAt("n9"), "changed") << h.name;
    EXPECT_EQ(d.NameAt("[2000]"), "m0") << h.name;
    for (int i = 1; i < 2000; i += 89) {
      if (i != 5 && i != 9 && i != 1999) {
        EXPECT_EQ(d.TextAt("n" + std::to_string(i)), std::to_string(i)) << h.name << " " << i;
      }
    }
    for (int i = 0; i < 600; i += 53) EXPECT_EQ(d.TextAt("m" + std::to_string(i)), "v") << h.name << " " << i;
    EXPECT_EQ(d.TextAt("m600"), "") << h.name;

    JsonDocument again;
    ASSERT_TRUE(again.Load(d.ToText())) << h.name;
    EXPECT_EQ(again.ToText(), d.ToText()) << h.name;
  }
}

TEST(JsonHash, CollidingReplyReadsLikeAnyOther) {
  const std::string reply = Utf8ToGbk(peers::CollidingNamesReply(1 << 14));
  JsonDocument d;
  ASSERT_TRUE(d.Load(reply));
  EXPECT_EQ(d.TextAt("choices[0].message.content"), "ok");
  EXPECT_EQ(d.CountAt("names"), 1 << 14);
  // The two extreme names, 14 times Aa and 14 times BB.
  std::string first, last;
  for (int b = 0; b < 14; ++b) {
    first += "Aa";
    last += "BB";
  }
  EXPECT_EQ(d.NameAt("names[0]"), first);
  EXPECT_EQ(d.TextAt("names." + first), "0");
  EXPECT_EQ(d.TextAt("names." + last), "0");
  EXPECT_EQ(d.TextAt("names.AaBB"), "");
}

}  // namespace
}  // namespace zevrin
