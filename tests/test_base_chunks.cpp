// RIFF and IFF chunk walking: hand-made layouts, nesting, windows of a file, files written by sox,
// and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Chunks.h"
#include "test_audio_fixtures.h"

namespace {

using audiotest::Bytes;
using valtorinque::ByteOrder;
using valtorinque::Chunk;
using valtorinque::ChunkWalker;
using valtorinque::OpenForm;

void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void Put32(Bytes& out, uint32_t value, ByteOrder order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == ByteOrder::Big ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A chunk as a writer lays it out: header, body, and the pad byte after an odd body. `declared`
// overrides the size written in the header; `pad` = false leaves the pad byte out.
Bytes MakeChunk(std::string_view id, const Bytes& body, ByteOrder order, std::optional<uint32_t> declared = {},
                bool pad = true) {
    Bytes out;
    PutText(out, id);
    Put32(out, declared.value_or(static_cast<uint32_t>(body.size())), order);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) out.push_back(0);
    return out;
}

// A group chunk: id, size, type, then the chunks; the size counts the type and the chunks.
Bytes MakeGroup(std::string_view id, std::string_view type, const std::vector<Bytes>& chunks, ByteOrder order,
                std::optional<uint32_t> declared = {}) {
    Bytes body;
    PutText(body, type);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return MakeChunk(id, body, order, declared);
}

// Distinct filler bytes, so that a body seen at the wrong offset shows.
Bytes Filler(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
    return out;
}

struct Expected {
    std::string id;
    uint64_t offset;
    uint32_t declared;
    uint32_t size;
    bool truncated;
};

std::vector<Chunk> WalkAll(ChunkWalker walker) {
    std::vector<Chunk> out;
    while (auto chunk = walker.Next()) out.push_back(*chunk);
    return out;
}

// Every chunk's body is the file's bytes at its offset, as many as its size.
void ExpectBodiesInPlace(const Bytes& file, const std::vector<Chunk>& chunks, const std::string& name) {
    for (const Chunk& c : chunks) {
        ASSERT_EQ(c.body.size(), c.size) << name << " " << c.Id();
        ASSERT_LE(c.offset + c.size, file.size()) << name << " " << c.Id();
        EXPECT_EQ(c.body.data(), file.data() + c.offset) << name << " " << c.Id();
    }
}

TEST(Chunks, WalksTopLevelLayouts) {
    constexpr auto L = ByteOrder::Little;
    constexpr auto B = ByteOrder::Big;
    struct Case {
        std::string name;
        Bytes file;
        std::string form;  // expected group id and type, "" when refused
        std::string type;
        bool formTruncated;
        std::vector<Expected> chunks;
    };
    const Bytes fmt16 = Filler(16, 1);
    auto withTail = [](Bytes file, size_t extra) {
        file.insert(file.end(), extra, 0xEE);
        return file;
    };
    auto cut = [](Bytes file, size_t n) {
        file.resize(n);
        return file;
    };
    const Bytes aiff =
        MakeGroup("FORM", "AIFF", {MakeChunk("COMM", Filler(18, 2), B), MakeChunk("SSND", Filler(40, 3), B)}, B);
    const std::vector<Case> cases = {
        // An odd body is followed by a pad byte: the next header starts one byte later than the size says.
        {"riff odd chunk padded", MakeGroup("RIFF", "WAVE", {MakeChunk("odd ", Filler(3, 4), L), MakeChunk("fmt ", fmt16, L)}, L),
         "RIFF", "WAVE", false, {{"odd ", 20, 3, 3, false}, {"fmt ", 32, 16, 16, false}}},
        {"iff odd chunk padded", MakeGroup("FORM", "8SVX", {MakeChunk("ANNO", Filler(5, 5), B), MakeChunk("BODY", Filler(4, 6), B)}, B),
         "FORM", "8SVX", false, {{"ANNO", 20, 5, 5, false}, {"BODY", 34, 4, 4, false}}},
        {"zero-length chunk", MakeGroup("FORM", "ILBM", {MakeChunk("BMHD", {}, B), MakeChunk("BODY", Filler(2, 7), B)}, B),
         "FORM", "ILBM", false, {{"BMHD", 20, 0, 0, false}, {"BODY", 28, 2, 2, false}}},
        {"big-endian riff", MakeGroup("RIFX", "WAVE", {MakeChunk("fmt ", fmt16, B)}, B), "RIFX", "WAVE", false,
         {{"fmt ", 20, 16, 16, false}}},
        // The last chunk claims 1000 bytes, the form holds 40 of them.
        {"chunk longer than its parent",
         MakeGroup("RIFF", "WAVE", {MakeChunk("fmt ", fmt16, L), MakeChunk("data", Filler(40, 8), L, 1000)}, L), "RIFF",
         "WAVE", false, {{"fmt ", 20, 16, 16, false}, {"data", 44, 1000, 40, true}}},
        {"size of all ones", MakeGroup("RIFF", "WAVE", {MakeChunk("data", Filler(12, 9), L, 0xFFFFFFFFu)}, L), "RIFF",
         "WAVE", false, {{"data", 20, 0xFFFFFFFFu, 12, true}}},
        // The form claims more than the file: the form is cut and flagged, its chunks still walk.
        {"form longer than the file", cut(aiff, 50), "FORM", "AIFF", true,
         {{"COMM", 20, 18, 18, false}, {"SSND", 46, 40, 4, true}}},
        // Bytes after the form belong to no chunk.
        {"bytes after the form", withTail(MakeGroup("FORM", "8SVX", {MakeChunk("VHDR", Filler(20, 10), B)}, B), 30),
         "FORM", "8SVX", false, {{"VHDR", 20, 20, 20, false}}},
        // A writer that did not count the last pad byte in the form's size.
        {"last pad byte outside the form",
         MakeGroup("FORM", "8SVX", {MakeChunk("BODY", Filler(5, 11), B, {}, false)}, B), "FORM", "8SVX", false,
         {{"BODY", 20, 5, 5, false}}},
        // Fewer than 8 bytes left: not a chunk header.
        {"partial header at the end", MakeGroup("RIFF", "WAVE", {MakeChunk("fmt ", fmt16, L), Bytes{'d', 'a', 't', 'a', 9}}, L),
         "RIFF", "WAVE", false, {{"fmt ", 20, 16, 16, false}}},
        {"empty form", MakeGroup("FORM", "AIFF", {}, B), "FORM", "AIFF", false, {}},
        {"form too small for its type", MakeChunk("RIFF", Bytes{'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0}, L, 2),
         "RIFF", "WAVE", false, {}},
        {"header of 11 bytes", cut(aiff, 11), "", "", false, {}},
        {"header of 7 bytes", cut(aiff, 7), "", "", false, {}},
        {"no bytes", {}, "", "", false, {}},
        {"lowercase magic", [&] {
             Bytes b = aiff;
             b[0] = 'f';
             return b;
         }(), "", "", false, {}},
        {"junk magic", MakeGroup("JUNK", "WAVE", {MakeChunk("fmt ", fmt16, L)}, L), "", "", false, {}},
    };
    for (const Case& c : cases) {
        const auto form = OpenForm(c.file);
        if (c.form.empty()) {
            EXPECT_FALSE(form.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(form.has_value()) << c.name;
        EXPECT_EQ(form->chunk.Id(), c.form) << c.name;
        EXPECT_EQ(form->Type(), c.type) << c.name;
        EXPECT_EQ(form->chunk.truncated, c.formTruncated) << c.name;
        const std::vector<Chunk> got = WalkAll(form->chunks);
        ASSERT_EQ(got.size(), c.chunks.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.chunks[i];
            EXPECT_EQ(got[i].Id(), e.id) << c.name << " #" << i;
            EXPECT_EQ(got[i].offset, e.offset) << c.name << " " << e.id;
            EXPECT_EQ(got[i].declared, e.declared) << c.name << " " << e.id;
            EXPECT_EQ(got[i].size, e.size) << c.name << " " << e.id;
            EXPECT_EQ(got[i].truncated, e.truncated) << c.name << " " << e.id;
        }
        ExpectBodiesInPlace(c.file, got, c.name);
    }
}

// A LIST inside RIFF and forms inside an IFF CAT: each group walks its own chunks, and the outer
// walk resumes after the whole group.
TEST(Chunks, NestedGroupsWalkTheirOwnChunks) {
    constexpr auto L = ByteOrder::Little;
    constexpr auto B = ByteOrder::Big;
    const Bytes info =
        MakeGroup("LIST", "INFO", {MakeChunk("ICMT", Filler(5, 1), L), MakeChunk("INAM", Filler(4, 2), L)}, L);
    const Bytes wav =
        MakeGroup("RIFF", "WAVE", {MakeChunk("fmt ", Filler(16, 3), L), info, MakeChunk("data", Filler(6, 4), L)}, L);
    auto form = OpenForm(wav);
    ASSERT_TRUE(form);
    ChunkWalker outer = form->chunks;
    ASSERT_TRUE(outer.Next());
    const auto list = outer.Next();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->Is("LIST"));
    EXPECT_EQ(list->Type(), "INFO");
    const std::vector<Chunk> inner = WalkAll(outer.Enter(*list));
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].Id(), "ICMT");
    EXPECT_EQ(inner[0].offset, 56u);  // 12 + fmt (24) + LIST header (8) + type (4) + ICMT header (8)
    EXPECT_EQ(inner[1].Id(), "INAM");
    EXPECT_EQ(inner[1].offset, 70u);  // after ICMT's 5 bytes and its pad byte
    ExpectBodiesInPlace(wav, inner, "list");
    const auto data = outer.Next();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->Is("data"));
    EXPECT_EQ(data->offset, 82u);  // the LIST ends at 44 + 30
    EXPECT_FALSE(outer.Next());
    EXPECT_TRUE(outer.Done());

    const Bytes cat = MakeGroup(
        "CAT ", "    ",
        {MakeGroup("FORM", "AIFF", {MakeChunk("COMM", Filler(18, 5), B)}, B),
         MakeGroup("FORM", "8SVX", {MakeChunk("VHDR", Filler(20, 6), B), MakeChunk("BODY", Filler(3, 7), B)}, B)},
        B);
    form = OpenForm(cat);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->chunk.Id(), "CAT ");
    std::vector<std::string> seen;
    ChunkWalker forms = form->chunks;
    while (auto f = forms.Next()) {
        seen.push_back(std::string(f->Id()) + "/" + std::string(f->Type()));
        for (const Chunk& c : WalkAll(forms.Enter(*f))) seen.push_back(std::string(c.Id()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"FORM/AIFF", "COMM", "FORM/8SVX", "VHDR", "BODY"}));

    // A LIST that claims more than the RIFF holds: it is cut to the RIFF, and so are its chunks.
    const Bytes greedy =
        MakeGroup("RIFF", "WAVE", {MakeGroup("LIST", "INFO", {MakeChunk("ICMT", Filler(50, 8), L)}, L, 5000)}, L);
    const Bytes greedyCut(greedy.begin(), greedy.end() - 20);  // the walk views these bytes: they must outlive it
    form = OpenForm(greedyCut);
    ASSERT_TRUE(form);
    auto cutList = form->chunks.Next();
    ASSERT_TRUE(cutList);
    EXPECT_TRUE(cutList->truncated);
    const auto comment = form->chunks.Enter(*cutList).Next();
    ASSERT_TRUE(comment);
    EXPECT_TRUE(comment->truncated);
    EXPECT_EQ(comment->declared, 50u);
    EXPECT_EQ(comment->size, 30u);
}

TEST(Chunks, FindSkipsToTheChunkAndReadsStayInsideIt) {
    constexpr auto B = ByteOrder::Big;
    Bytes comm;
    for (uint8_t b : {0x00, 0x02, 0x00, 0x00, 0x03, 0x20, 0x00, 0x10})
        comm.push_back(b);  // 2 channels, 800 frames, 16 bits
    const Bytes aiff = MakeGroup(
        "FORM", "AIFF",
        {MakeChunk("FVER", Filler(4, 1), B), MakeChunk("COMM", comm, B), MakeChunk("SSND", Filler(8, 2), B)}, B);
    auto form = OpenForm(aiff);
    ASSERT_TRUE(form);
    const auto found = form->chunks.Find("COMM");
    ASSERT_TRUE(found);
    valtorinque::ByteReader r = found->Reader();
    EXPECT_EQ(r.U16BE(), 2);
    EXPECT_EQ(r.U32BE(), 800u);
    EXPECT_EQ(r.U16BE(), 16);
    EXPECT_FALSE(r.Overrun());
    // The SSND header follows in the file, but the chunk's reader ends with the chunk.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Overrun());
    // The walk goes on after the found chunk; an absent id ends it.
    EXPECT_FALSE(form->chunks.Find("COMM"));
    EXPECT_TRUE(form->chunks.Done());
}

// Layouts for the window tests: a long chunk that no small window holds, chunks on both sides,
// odd bodies, a group, and a last chunk cut by the end of the file.
std::vector<Bytes> WindowLayouts() {
    constexpr auto L = ByteOrder::Little;
    const Bytes list = MakeGroup("LIST", "INFO", {MakeChunk("ICMT", Filler(9, 1), L)}, L);
    return {
        MakeGroup("RIFF", "WAVE",
                  {MakeChunk("fmt ", Filler(16, 2), L), list, MakeChunk("data", Filler(1001, 3), L),
                   MakeChunk("cue ", Filler(28, 4), L), MakeChunk("odd ", Filler(1, 5), L)},
                  L),
        MakeGroup("RIFF", "WAVE", {MakeChunk("data", Filler(700, 6), L), MakeChunk("fmt ", Filler(40, 7), L)}, L),
        MakeGroup("RIFF", "WAVE",
                  {MakeChunk("JUNK", Filler(3, 8), L), MakeChunk("fmt ", Filler(18, 9), L),
                   MakeChunk("data", Filler(100, 10), L, 4000)},
                  L),
    };
}

// A walker that sees only the first bytes of its container stops at the first header outside
// them and says where it is; a walker over the rest from there finds the same chunks.
TEST(Chunks, WindowedWalkerResumesWhereItStopped) {
    for (const Bytes& file : WindowLayouts()) {
        const std::vector<Chunk> whole = WalkAll(OpenForm(file)->chunks);
        for (size_t view : {12u, 19u, 20u, 64u, 100u, 1100u}) {
            std::vector<Chunk> pieced;
            uint64_t at = 12;
            for (int guard = 0; guard < 100 && at < file.size(); ++guard) {
                const size_t n = std::min<size_t>(view, file.size() - static_cast<size_t>(at));
                ChunkWalker w(std::span<const uint8_t>(file.data() + at, n), ByteOrder::Little, at, file.size() - at);
                while (auto c = w.Next()) {
                    EXPECT_LE(c->body.size(), c->size);
                    EXPECT_EQ(c->body.data(), file.data() + c->offset);
                    pieced.push_back(*c);
                }
                if (!w.OutOfView()) break;
                EXPECT_GT(w.Position(), at) << "no progress";
                at = w.Position();
            }
            ASSERT_EQ(pieced.size(), whole.size()) << "view " << view;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(pieced[i].Id(), whole[i].Id()) << "view " << view;
                EXPECT_EQ(pieced[i].offset, whole[i].offset) << "view " << view;
                EXPECT_EQ(pieced[i].size, whole[i].size) << "view " << view;
                EXPECT_EQ(pieced[i].truncated, whole[i].truncated) << "view " << view;
            }
        }
    }
}

// Walking a file through small windows meets the same chunks as walking it in memory, and each
// chunk comes with the first window - 8 bytes of its body at least.
TEST(Chunks, FileWalkMatchesTheWalkInMemory) {
    vtqtest::ScratchDir dir;
    for (const Bytes& file : WindowLayouts()) {
        vtqtest::WriteFile(dir / "chunks.bin", file);
        const std::vector<Chunk> whole = WalkAll(OpenForm(file)->chunks);
        for (size_t window : {16u, 17u, 33u, 64u, 500u, 65536u}) {
            std::FILE* f = std::fopen((dir / "chunks.bin").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            size_t i = 0;
            const auto compare = [&](const Chunk& c) {
                EXPECT_LT(i, whole.size()) << "window " << window;
                if (i >= whole.size()) return false;
                const Chunk& w = whole[i++];
                EXPECT_EQ(c.Id(), w.Id()) << "window " << window;
                EXPECT_EQ(c.offset, w.offset) << "window " << window;
                EXPECT_EQ(c.declared, w.declared) << "window " << window;
                EXPECT_EQ(c.size, w.size) << "window " << window;
                EXPECT_EQ(c.truncated, w.truncated) << "window " << window;
                EXPECT_GE(c.body.size(), std::min<size_t>(c.size, window - 8)) << "window " << window;
                EXPECT_TRUE(std::equal(c.body.begin(), c.body.end(), file.begin() + static_cast<long>(c.offset)))
                    << "window " << window << " " << c.Id();
                return true;
            };
            valtorinque::WalkFileChunks(f, ByteOrder::Little, 12, file.size(), compare, window);
            EXPECT_EQ(i, whole.size()) << "window " << window;
            // The visitor ends the walk when it returns false.
            size_t visits = 0;
            const auto stop = [&](const Chunk&) {
                ++visits;
                return false;
            };
            valtorinque::WalkFileChunks(f, ByteOrder::Little, 12, file.size(), stop, window);
            EXPECT_EQ(visits, 1u);
            std::fclose(f);
        }
    }
}

// Files written by sox carry the chunks their formats require, with the sizes the samples need.
TEST(Chunks, FilesWrittenBySox) {
    if (!vtqtest::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* file;
        const char* options;
        const char* form;
        const char* type;
        std::vector<std::string> required;  // chunk ids, in the order sox writes them
        const char* samples;                // id of the sample chunk
        uint32_t sampleBytes;               // its size: 800 frames of the written width, plus SSND's 8-byte prefix
    };
    const Case cases[] = {
        {"x.aiff", "-b 16", "FORM", "AIFF", {"COMM", "SSND"}, "SSND", 8 + 1600},
        {"x.aifc", "-b 8", "FORM", "AIFC", {"FVER", "COMM", "SSND"}, "SSND", 8 + 800},
        {"x.8svx", "-b 8", "FORM", "8SVX", {"VHDR", "BODY"}, "BODY", 800},
        {"x.wav", "-b 16", "RIFF", "WAVE", {"fmt ", "data"}, "data", 1600},
    };
    vtqtest::ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / c.file;
        ASSERT_EQ(audiotest::Shell(std::string("sox -n -r 8000 -c 1 ") + c.options + " " + path +
                                   " synth 0.1 sine 440 2>/dev/null"),
                  0)
            << c.file;
        const Bytes file = vtqtest::ReadFile(path);
        const auto form = OpenForm(file);
        ASSERT_TRUE(form) << c.file;
        EXPECT_EQ(form->chunk.Id(), c.form) << c.file;
        EXPECT_EQ(form->Type(), c.type) << c.file;
        EXPECT_FALSE(form->chunk.truncated) << c.file;
        EXPECT_EQ(form->chunk.size + 8u, file.size()) << c.file;
        std::vector<std::string> ids;
        std::optional<Chunk> samples, header;
        for (const Chunk& chunk : WalkAll(form->chunks)) {
            EXPECT_FALSE(chunk.truncated) << c.file << " " << chunk.Id();
            // Annotations are optional; the required chunks come in order among them.
            for (const std::string& want : c.required)
                if (chunk.Is(want)) ids.push_back(want);
            if (chunk.Is(c.samples)) samples = chunk;
            if (chunk.Is(c.required[c.required.size() - 2])) header = chunk;
        }
        EXPECT_EQ(ids, c.required) << c.file;
        ASSERT_TRUE(samples && header) << c.file;
        EXPECT_EQ(samples->size, c.sampleBytes) << c.file;
        // The rate from the format's own header field.
        valtorinque::ByteReader r = header->Reader();
        if (header->Is("COMM")) {
            EXPECT_EQ(r.U16BE(), 1) << c.file;     // channels
            EXPECT_EQ(r.U32BE(), 800u) << c.file;  // sample frames
            r.Skip(2);
            EXPECT_EQ(r.U16BE(), 0x400B) << c.file;  // 8000 Hz as an 80-bit float: exponent 16383 + 12
            EXPECT_EQ(r.U16BE(), 0xFA00) << c.file;  // mantissa 8000 << 51
        } else if (header->Is("VHDR")) {
            EXPECT_EQ(r.U32BE(), 800u) << c.file;  // one-shot samples
            r.Skip(8);
            EXPECT_EQ(r.U16BE(), 8000) << c.file;
        } else {
            EXPECT_EQ(r.U16LE(), 1) << c.file;  // PCM
            EXPECT_EQ(r.U16LE(), 1) << c.file;  // channels
            EXPECT_EQ(r.U32LE(), 8000u) << c.file;
        }
    }
}

// Prefixes of real files and files with damaged bytes: every chunk the walk yields lies inside
// the file, sizes never pass what was declared, and offsets only grow.
TEST(Chunks, DamagedFilesStayInsideTheirBytes) {
    if (!vtqtest::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    vtqtest::ScratchDir dir;
    std::mt19937 random(4099);
    for (const char* name : {"d.aiff", "d.8svx", "d.wav"}) {
        const std::string path = dir / name;
        ASSERT_EQ(audiotest::Shell("sox -n -r 8000 -c 2 " + path + " synth 0.02 sine 300 2>/dev/null"), 0);
        const Bytes whole = vtqtest::ReadFile(path);
        ASSERT_GT(whole.size(), 100u);
        auto check = [&](const Bytes& file, const std::string& what) {
            const auto form = OpenForm(file);
            if (!form) return;
            EXPECT_LE(form->chunk.offset + form->chunk.size, file.size()) << what;
            std::vector<ChunkWalker> walkers = {form->chunks};
            uint64_t last = 0;
            for (int guard = 0; !walkers.empty() && guard < 10000; ++guard) {
                auto chunk = walkers.back().Next();
                if (!chunk) {
                    walkers.pop_back();
                    continue;
                }
                EXPECT_LE(chunk->size, chunk->declared) << what;
                EXPECT_EQ(chunk->truncated, chunk->size < chunk->declared) << what;
                EXPECT_EQ(chunk->body.size(), chunk->size) << what;
                EXPECT_LE(chunk->offset + chunk->size, file.size()) << what;
                EXPECT_GT(chunk->offset, last) << what;
                last = chunk->offset;
                for (uint8_t b : chunk->body) (void)b;  // the sanitizers check the span
                if (chunk->Is("LIST") || chunk->Is("FORM") || chunk->Is("CAT "))
                    walkers.push_back(walkers.back().Enter(*chunk));
            }
        };
        for (size_t n = 0; n <= whole.size(); ++n)
            check(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), name);
        for (int round = 0; round < 500; ++round) {
            Bytes damaged = whole;
            for (int f = 1 + static_cast<int>(random() % 4); f > 0; --f)
                damaged[random() % std::min<size_t>(damaged.size(), 80)] = static_cast<uint8_t>(random());
            check(damaged, std::string(name) + " damaged");
        }
    }
}

}  // namespace
