// The document's life cycle: files, undo and redo, and the replay invariant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/document.h"
#include "support/layer_fixtures.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The smallest result is six bytes: five of magic, no records, one closing byte. A file for given
// records is therefore records.size() + 6 long, the length the load calls below pass.
Bytes File(const char* magic, const Bytes& records, uint8_t last = 0) {
  Bytes file(magic, magic + 5);
  file.insert(file.end(), records.begin(), records.end());
  file.push_back(last);
  return file;
}

// Hash of all six layers, in order.
uint64_t HashLayers(const LayerSet& set) {
  // Joining the layers in order makes the hash depend on which layer holds which pixels, so an
  // operation that wrote to the wrong layer would change it.
  std::vector<uint32_t> all;
  for (uint32_t* layer : set.layers) all.insert(all.end(), layer, layer + set.width * set.height);
  return testing::HashPixels(all.data(), all.size());
}

// A fresh replay of the document's applied part from cleared layers and the seed (state 0 unless given).
struct Replay {
  OwnedLayers layers;
  RandomState random;
  explicit Replay(const Document& document, RandomState seed = 0) : random(seed) {
    Recipe recipe;
    // Only the first AppliedLength bytes are taken. Undone records may still follow them for redo,
    // and replaying those would give layers the document no longer shows.
    recipe.Assign(document.GetRecipe().Data(), document.GetRecipe().AppliedLength());
    // Execution starts at record 0 and advances random in place, so afterwards random holds the
    // state the document should have reached too.
    ExecuteRecipe(recipe, 0, layers.Set(), &random, nullptr);
  }
};

// The random state is compared as well as the pixels because the next append continues from it: a
// wrong state under correct pixels would only show one operation later.
void ExpectMatchesReplay(const Document& document, RandomState seed = 0) {
  Replay replay(document, seed);
  EXPECT_EQ(HashLayers(document.Layers()), HashLayers(replay.layers.Set()));
  EXPECT_EQ(document.Random(), replay.random);
}

struct Fixture : ::testing::Test {
  // Must stay declared before document, whose initializer calls layers.Set(). Members are also
  // destroyed in reverse order, so the layers outlive the document using them.
  OwnedLayers layers;
  Document document{layers.Set()};
  int modifiedCount = 0;
  int historyCount = 0;
  uint32_t lastMask = 0;
  void SetUp() override {
    // The callbacks are installed before NewDocument runs, so a test that counts calls sets the
    // counters to zero first instead of relying on their initial values.
    document.SetCallbacks({nullptr, [this](uint32_t m) { lastMask = m; }, [this] { ++historyCount; },
                           [this] { ++modifiedCount; }});
    document.NewDocument();
  }
  // Appends to the current layer and returns the mask of changed layers, bit n for layer n.
  // Without values the parameters get their defaults: Apply(3) on layer 0 is stored as {3, 0, 3,
  // 5}.
  uint32_t Apply(uint32_t id, const std::vector<int32_t>& values = {}) {
    const Bytes p = testing::EncodeParameters(id, values);
    return document.AppendOperation(id, p.data());
  }
  // Strips the five magic bytes and the closing byte. Undone records are not serialized, so this
  // shows the applied part only.
  Bytes Records() const {
    const Bytes file = document.SerializeDocument();
    return Bytes(file.begin() + 5, file.end() - 1);
  }
};

TEST_F(Fixture, NewDocumentSavesSixBytes) {
  const Bytes file = document.SerializeDocument();
  EXPECT_EQ(file, (Bytes{'v', 'e', 'x', '0', '2', 0}));
  EXPECT_FALSE(document.CanUndo());
  EXPECT_FALSE(document.CanRedo());
  // The last pixel of the last layer, so clearing has to reach the very end of the set.
  EXPECT_EQ(layers[5][65535], kClearPixel);
}

TEST_F(Fixture, LoadAcceptsBothMagicsAndIgnoresTheLastByte) {
  // Each record is id, layer, parameters. Noise's numbers are four bytes, low byte first: 0x10,
  // 0x27, 0, 0 is 0x2710 = 10000, followed by 40.
  const Bytes records = {3, 1, 3, 5, 31, 2, 0x10, 0x27, 0, 0, 40, 0, 0, 0};  // Subplasma, Noise
  ASSERT_TRUE(document.LoadDocument(File("vex02", records).data(), records.size() + 6));
  const uint64_t v2 = HashLayers(layers.Set());
  const RandomState state = document.Random();
  // A state still at zero would let the comparison after the second load pass without showing that
  // the random sequence was replayed.
  EXPECT_NE(state, 0u);
  ASSERT_TRUE(document.LoadDocument(File("vex01", records, 0x7F).data(), records.size() + 6));
  EXPECT_EQ(HashLayers(layers.Set()), v2);
  EXPECT_EQ(document.Random(), state);
  const Bytes saved = document.SerializeDocument();
  EXPECT_EQ(saved, File("vex02", records));  // always written as vex02
  EXPECT_TRUE(document.CanUndo());
  EXPECT_FALSE(document.CanRedo());
}

TEST_F(Fixture, LoadClampsOutOfRangeNumbers) {
  const Bytes records = {3, 0, 3, 200};  // Subplasma block size 200 is stored as 7
  // 10 is five magic bytes, one four-byte record and the closing byte.
  ASSERT_TRUE(document.LoadDocument(File("vex02", records).data(), 10));
  EXPECT_EQ(Records(), (Bytes{3, 0, 3, 7}));
}

TEST_F(Fixture, RejectedFilesLeaveTheDocumentAlone) {
  // Gives the document a record, pixels and a random state that differ from a new document's, so a
  // rejected load that cleared anything is noticed.
  Apply(3);
  const Bytes before = document.SerializeDocument();
  const uint64_t pixels = HashLayers(layers.Set());
  const RandomState state = document.Random();
  struct Case {
    const char* what;
    Bytes file;
    RecipeError::Kind kind;
  };
  // A bad frame (length or magic) fails with kind None, so the return value, not the kind, tells
  // failure. Numbers out of range are clamped, but a selection out of range, like the 9 in the
  // last case, rejects the whole file.
  const Case cases[] = {
      {"too short", {'v', 'e', 'x', '0', '2'}, RecipeError::Kind::None},
      {"bad magic", File("vex03", {}), RecipeError::Kind::None},
      {"cut in a record", File("vex02", {3, 0, 3, 5, 31, 0, 1, 2}), RecipeError::Kind::TruncatedRecord},
      {"unknown id", File("vex02", {60, 0}), RecipeError::Kind::UnknownOperation},
      {"layer 6", File("vex02", {6, 6}), RecipeError::Kind::LayerOutOfRange},
      // The first record would be clamped; the rejection must not leave that behind either.
      {"clamped then bad", File("vex02", {3, 0, 3, 200, 25, 0, 0, 1, 9}), RecipeError::Kind::SelectionOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipeError error;
    EXPECT_FALSE(document.LoadDocument(c.file.data(), c.file.size(), &error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(document.SerializeDocument(), before);
    EXPECT_EQ(HashLayers(layers.Set()), pixels);
    EXPECT_EQ(document.Random(), state);
  }
}

// The file layout on its own, as the tools and the web page read and write it without a Document.
TEST(DocumentFile, FramesAndReadsRecordsWithoutReplaying) {
  const Bytes records = {3, 0, 3, 200, 24, 5};  // Subplasma with Block Size 200 (clamped to 7), Invert on layer 6
  // Framing copies the records as they are: the 200 stays in the file, and only reading turns it
  // into 7.
  EXPECT_EQ(DocumentBytes(records), File("vex02", records));
  const Bytes empty = {'v', 'e', 'x', '0', '2', 0};
  EXPECT_EQ(DocumentBytes({}), empty);

  // Old content shows that reading replaces the vector instead of appending to it.
  Bytes read = {1, 2, 3};
  ASSERT_TRUE(ReadDocumentRecords(File("vex01", records, 0x7F).data(), records.size() + 6, &read));
  EXPECT_EQ(read, (Bytes{3, 0, 3, 7, 24, 5}));

  // StartsLikeDocument is the looser test: it accepts five bytes without a closing byte and the
  // unsupported vex03. HasDocumentFrame ignores the records, so the last case has a valid frame
  // although its layer byte 6 is out of range.
  const struct {
    Bytes file;
    bool frame;          // HasDocumentFrame
    bool startsLikeOne;  // StartsLikeDocument
    RecipeError::Kind kind;
  } cases[] = {
      {empty, true, true, RecipeError::Kind::None},
      {{'v', 'e', 'x', '0', '2'}, false, true, RecipeError::Kind::None},
      {File("vex03", {24, 0}), false, true, RecipeError::Kind::None},
      {File("vexx2", {24, 0}), false, false, RecipeError::Kind::None},
      {{'v', 'e', 'x'}, false, false, RecipeError::Kind::None},
      {File("vex02", {24, 6}), true, true, RecipeError::Kind::LayerOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file.begin(), c.file.end()));
    EXPECT_EQ(HasDocumentFrame(c.file.data(), c.file.size()), c.frame);
    EXPECT_EQ(StartsLikeDocument(c.file.data(), c.file.size()), c.startsLikeOne);
    RecipeError error;
    // Not empty beforehand, so the check below proves that a failed read clears the output.
    read = {1};
    const bool valid = c.frame && c.kind == RecipeError::Kind::None;
    EXPECT_EQ(ReadDocumentRecords(c.file.data(), c.file.size(), &read, &error), valid);
    EXPECT_EQ(error.kind, c.kind);
    if (!valid) EXPECT_TRUE(read.empty());
  }
}

TEST_F(Fixture, UndoRedoAndAppendMoveThroughHistory) {
  Apply(2);                  // A: Sineplasma
  Apply(3);                  // B: Subplasma
  Apply(31, {5000, 100});    // C: Noise
  const Bytes a = {2, 0, 3, 2, 0, 2, 0};
  document.Undo();
  document.Undo();
  EXPECT_EQ(Records(), a);  // the file holds only A
  EXPECT_TRUE(document.CanUndo());
  EXPECT_TRUE(document.CanRedo());
  ExpectMatchesReplay(document);

  document.Redo();  // re-applies B
  EXPECT_EQ(Records(), (Bytes{2, 0, 3, 2, 0, 2, 0, 3, 0, 3, 5}));
  ExpectMatchesReplay(document);

  document.Undo();
  Apply(24);  // D instead discards B and C for good
  EXPECT_FALSE(document.CanRedo());
  EXPECT_EQ(Records(), (Bytes{2, 0, 3, 2, 0, 2, 0, 24, 0}));
  // With the redo part discarded this must do nothing; the records stay A and D.
  document.Redo();
  EXPECT_EQ(Records(), (Bytes{2, 0, 3, 2, 0, 2, 0, 24, 0}));
  ExpectMatchesReplay(document);
}

TEST_F(Fixture, UndoOfSubplasmaEqualsTheShortenedFileAndRedoReproducesIt) {
  Apply(4);  // Fractalplasma draws first, so Subplasma starts from a non-zero state
  Apply(3);
  const uint64_t withSubplasma = HashLayers(layers.Set());
  const Bytes shortened = document.SerializeDocument();
  document.Undo();
  const uint64_t undone = HashLayers(layers.Set());
  const RandomState undoneState = document.Random();

  OwnedLayers other;
  Document loaded(other.Set());
  // Despite its name, shortened still holds both records. The cut happens here: 1 for the closing
  // byte and 4 for Subplasma's record {3, 0, 3, 5}.
  const Bytes file = File("vex02", Bytes(shortened.begin() + 5, shortened.end() - 1 - 4));
  ASSERT_TRUE(loaded.LoadDocument(file.data(), file.size()));
  EXPECT_EQ(HashLayers(other.Set()), undone);
  EXPECT_EQ(loaded.Random(), undoneState);

  document.Redo();
  EXPECT_EQ(HashLayers(layers.Set()), withSubplasma);

  // Saving and loading gives identical pixels.
  const Bytes saved = document.SerializeDocument();
  ASSERT_TRUE(loaded.LoadDocument(saved.data(), saved.size()));
  EXPECT_EQ(HashLayers(other.Set()), withSubplasma);
}

// A seed starts every replay of the document (open, undo) at that random state, and appends continue from it.
TEST_F(Fixture, ASeedReplaysFromItsStateThroughLoadUndoAndAppend) {
  Apply(4);  // Fractalplasma
  Apply(3);  // Subplasma
  const Bytes file = document.SerializeDocument();
  const uint64_t atZero = HashLayers(layers.Set());
  constexpr RandomState kSeed = 4000000007u;
  document.SetSeed(kSeed);
  ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
  Replay replay(document, kSeed);
  EXPECT_EQ(HashLayers(layers.Set()), HashLayers(replay.layers.Set()));
  EXPECT_EQ(document.Random(), replay.random);
  // Without this, a seed that had no effect on the pixels would go unnoticed.
  EXPECT_NE(HashLayers(layers.Set()), atZero);
  document.Undo();
  Apply(4);
  ExpectMatchesReplay(document, kSeed);
  document.SetSeed(0);
  // Replays the applied records from state 0, which the default seed of ExpectMatchesReplay
  // expects.
  document.Recalculate();
  ExpectMatchesReplay(document);
}

TEST_F(Fixture, NothingToUndoOrRedoChangesNothing) {
  modifiedCount = historyCount = 0;
  document.Undo();
  document.Redo();
  EXPECT_EQ(modifiedCount, 0);
  EXPECT_EQ(historyCount, 0);
  Apply(24);
  EXPECT_EQ(modifiedCount, 1);
  document.Redo();
  EXPECT_EQ(modifiedCount, 1);
}

TEST_F(Fixture, CurrentLayerIsTheTargetAndMasksReachTheViews) {
  document.SetCurrentLayer(4);
  EXPECT_EQ(Apply(24), 0x10u);
  EXPECT_EQ(lastMask, 0x10u);
  // The mask names the layer written, not the current one: the target is layer 1, so 1 << 1 =
  // 0x02, while the record still carries layer 4.
  EXPECT_EQ(Apply(36, {1}), 0x02u);  // Copy from layer 4 to layer 1
  EXPECT_EQ(Records(), (Bytes{24, 4, 36, 4, 1}));
  document.Undo();
  EXPECT_EQ(lastMask, 0x3Fu);  // undo recalculates and repaints everything
}

// After every transition the layers and the random state equal a replay from scratch.
TEST_F(Fixture, InvariantHoldsThroughARandomWalk) {
  const std::vector<std::pair<uint32_t, std::vector<int32_t>>> steps = {
      {3, {3, 4}}, {4, {1, 60, 40}}, {31, {3000, -90}}, {40, {3, 8, 16, 5, 40, 128}}, {42, {0, 12, 200}},
      {41, {30}},  {24, {}},         {36, {2}},         {14, {}},                     {6, {}},
  };
  // A fixed start makes the walk the same in every run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Taken from the higher bits, since the low bits of such a generator repeat after short
    // periods. 0 and 1 undo, 2 and 3 redo, 4 to 9 append. The first seed is 3429651764, whose
    // upper half 52332 gives 2: a redo with nothing to redo, which must keep the invariant too.
    const uint32_t choice = (seed >> 16) % 10;
    if (choice < 2) {
      document.Undo();
    } else if (choice < 4) {
      document.Redo();
    } else {
      document.SetCurrentLayer((seed >> 8) % 6);
      const auto& step = steps[(seed >> 20) % steps.size()];
      Apply(step.first, step.second);
    }
    // Checked after each step, so a failure appears at the transition that caused it.
    ExpectMatchesReplay(document);
  }
}

}  // namespace
}  // namespace ombrel
