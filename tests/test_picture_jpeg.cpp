// labels: picture jpeg
// JPEG decoding against libjpeg-turbo's djpeg (floating-point IDCT, no fancy upsampling) over a
// corpus made by cjpeg, jpegtran, ImageMagick and exiftool; Exif fields and thumbnails; the
// header record's worked cases; files damaged in each way the decoder must refuse or cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "picture/JPG.h"
#include "picture/picture.h"
#include "support/scratch.h"
#include "test_picture_corpus.h"

namespace {

using vtqtest::Bytes;

struct PpmImage {
    unsigned width = 0, height = 0;
    Bytes rgb;
};

PpmImage ReadPpm(const std::string& path) {
    PpmImage img;
    const Bytes b = vtqtest::ReadFile(path);
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
    std::istringstream in(head);
    std::string magic;
    unsigned maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    if ((magic != "P6" && magic != "P5") || maxval != 255) return {};
    const size_t start = size_t(in.tellg()) + 1;
    const size_t channels = magic == "P6" ? 3 : 1;
    if (b.size() < start + size_t(img.width) * img.height * channels) return {};
    for (size_t i = 0; i < size_t(img.width) * img.height; ++i) {
        for (size_t c = 0; c < 3; ++c) img.rgb.push_back(b[start + i * channels + (channels == 3 ? c : 0)]);
    }
    return img;
}

struct Fidelity {
    double psnr = 0;
    int maxDiff = 0;
};

// RGB of pixels rows `stride` pixels apart against the reference.
Fidelity Compare(const uint8_t* rgba, unsigned stride, const PpmImage& ref) {
    double sum = 0;
    Fidelity f;
    for (size_t y = 0; y < ref.height; ++y) {
        for (size_t x = 0; x < ref.width; ++x) {
            for (size_t c = 0; c < 3; ++c) {
                const int d = int(rgba[(y * stride + x) * 4 + c]) - int(ref.rgb[(y * ref.width + x) * 3 + c]);
                sum += double(d) * d;
                f.maxDiff = std::max(f.maxDiff, std::abs(d));
            }
        }
    }
    const double mse = sum / (double(ref.width) * ref.height * 3);
    f.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return f;
}

struct Case {
    std::string kind, file, reference, tool;
    unsigned width = 0, height = 0;
};

class JpegCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new vtqtest::ScratchDir;
        for (const char* tool : {"cjpeg", "djpeg", "jpegtran", "convert", "exiftool"})
            ASSERT_TRUE(vtqtest::HaveTool(tool)) << tool;
        const std::string command = "'" + vtqtest::SourcePath("scripts/make-jpeg-fixtures") + "' '" + dir_->Path() +
                                    "' >'" + dir_->File("make.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << vtqtest::ReadText(dir_->File("make.log"));
        std::istringstream manifest(vtqtest::ReadText(dir_->File("manifest")));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Case c;
            fields >> c.kind >> c.file >> c.width >> c.height >> c.reference;
            std::getline(fields, c.tool);
            cases_.push_back(c);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        cases_.clear();
    }
    static std::string Path(const std::string& name) { return dir_->File(name); }

    static vtqtest::ScratchDir* dir_;
    static std::vector<Case> cases_;
};
vtqtest::ScratchDir* JpegCorpus::dir_ = nullptr;
std::vector<Case> JpegCorpus::cases_;

TEST_F(JpegCorpus, EveryPictureAndThumbnailWithinTheBoundOfDjpeg) {
    ASSERT_GE(cases_.size(), 60u);
    double worstPsnr = 99;
    int worstDiff = 0;
    std::string worstFile;
    size_t thumbs = 0;
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.file + " (" + c.tool + ")");
        const PpmImage ref = ReadPpm(Path(c.reference));
        ASSERT_EQ(ref.width, c.width);
        ASSERT_EQ(ref.height, c.height);
        EXPECT_EQ(Picture_Check(Path(c.file).c_str(), 0), PICTURE_JPEG);
        pictest::LoadedPicture loaded(Path(c.file));
        const Picture& p = loaded.p;
        ASSERT_EQ(p.Format, PICTURE_JPEG);
        ASSERT_NE(p.Data, nullptr);
        Fidelity f;
        if (c.kind == "picture") {
            ASSERT_EQ(p.Width, c.width);
            ASSERT_EQ(p.Height, c.height);
            ASSERT_GE(p.BufferWidth, p.Width);
            ASSERT_GE(p.BufferHeight, p.Height);
            EXPECT_EQ(p.Bits, 0);
            f = Compare(p.Data, p.BufferWidth, ref);
            for (size_t i = 0; i < size_t(p.BufferWidth) * p.BufferHeight; ++i) ASSERT_EQ(p.Data[i * 4 + 3], 255);
        } else {
            ++thumbs;
            ASSERT_NE(p.ThumbData, nullptr);
            ASSERT_EQ(p.ThumbWidth, c.width);
            ASSERT_EQ(p.ThumbHeight, c.height);
            ASSERT_GE(p.ThumbBufferWidth, p.ThumbWidth);
            ASSERT_GE(p.ThumbBufferHeight, p.ThumbHeight);
            f = Compare(p.ThumbData, p.ThumbBufferWidth, ref);
        }
        EXPECT_GE(f.psnr, 45.0);
        EXPECT_LE(f.maxDiff, 6);
        if (f.psnr < worstPsnr) {
            worstPsnr = f.psnr;
            worstFile = c.file;
        }
        worstDiff = std::max(worstDiff, f.maxDiff);
    }
    EXPECT_EQ(thumbs, 2u);
    std::printf("worst PSNR %.2f dB (%s), largest difference %d\n", worstPsnr, worstFile.c_str(), worstDiff);
}

TEST_F(JpegCorpus, GreyFilesDecodeToEqualChannels) {
    size_t grey = 0;
    for (const Case& c : cases_) {
        if (c.file.find("grey") == std::string::npos) continue;
        ++grey;
        pictest::LoadedPicture loaded(Path(c.file));
        ASSERT_NE(loaded.p.Data, nullptr) << c.file;
        EXPECT_EQ(JPG_GetHeader().Components, 1);
        for (size_t i = 0; i < size_t(loaded.p.BufferWidth) * loaded.p.BufferHeight; ++i) {
            const uint8_t* px = loaded.p.Data + i * 4;
            ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]) << c.file << " pixel " << i;
        }
    }
    EXPECT_GE(grey, 5u);
}

TEST_F(JpegCorpus, ExifFieldsInBothByteOrders) {
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        pictest::LoadedPicture loaded(Path(std::string("big-exif") + order + ".jpg"));
        ASSERT_NE(loaded.p.Data, nullptr);
        const JpgExif e = JPG_GetExif();
        EXPECT_EQ(e.ByteOrder, order[0]);
        EXPECT_STREQ(e.Make, "Quorvex Optics");
        EXPECT_STREQ(e.Model, "QX-1");
        EXPECT_STREQ(e.ImageDescription, "step wedge");
        EXPECT_EQ(e.Orientation, 6);
        // Read from the field as a SHORT in the file's byte order, not repaired from a 0.
        EXPECT_EQ(e.Compression, 6);
        EXPECT_EQ(e.LatitudeRef[0], 'N');
        EXPECT_EQ(e.LongitudeRef[0], 'E');
        EXPECT_NEAR(e.Latitude, 48.8583, 1e-3);
        EXPECT_NEAR(e.Longitude, 2.2945, 1e-3);
        EXPECT_GT(e.ThumbnailLength, 100u);
        const Bytes file = vtqtest::ReadFile(Path(std::string("big-exif") + order + ".jpg"));
        ASSERT_LT(e.ThumbnailOffset + 1, file.size());
        EXPECT_EQ(file[e.ThumbnailOffset], 0xFF);
        EXPECT_EQ(file[e.ThumbnailOffset + 1], 0xD8);
        // The header still describes the picture after its thumbnail was decoded.
        EXPECT_EQ(JPG_GetHeader().Width, loaded.p.Width);
    }
}

TEST_F(JpegCorpus, HeaderWorkedCases) {
    struct {
        const char* file;
        uint8_t mode;
        uint8_t frame;
    } cases[] = {{"p100x75-base.jpg", 1, 0}, {"p100x75-prog.jpg", 2, 2}, {"big-q5.jpg", 1, 1}};
    for (const auto& c : cases) {
        JPG_Load(Path(c.file).c_str());
        EXPECT_EQ(JPG_Header.Mode, c.mode) << c.file;
        EXPECT_EQ(JPG_Header.FrameType, c.frame) << c.file;
        EXPECT_STREQ(JPG_Modes[1], "Baseline DCT");
        JPG_UnLoad();
    }
    // 16-bit quantisation tables (quality 5 needs entries above 255).
    JPG_Load(Path("big-q5.jpg").c_str());
    EXPECT_EQ(JPG_Header.QuantTables[0].Precision, 1);
    JPG_UnLoad();
    // 4:2:0 at 100 x 75: whole MCUs of 16 x 16.
    JPG_Load(Path("p100x75-s2x2.jpg").c_str());
    EXPECT_EQ(JPG_Decoder.BufferWidth, 112);
    EXPECT_EQ(JPG_Decoder.BufferHeight, 80);
    EXPECT_EQ(JPG_Decoder.McusPerRow, 7);
    EXPECT_EQ(JPG_Decoder.McuRows, 5);
    EXPECT_EQ(JPG_Header.ImageSize, 35840u);
    EXPECT_EQ(JPG_Header.Sampling, 2);
    JPG_UnLoad();
}

TEST_F(JpegCorpus, ProgressiveRecodingDecodesToTheSamePixels) {
    // jpegtran keeps the coefficients: progressive and one-scan-per-component codings of a
    // baseline file carry the same blocks, so the pictures must be equal byte for byte.
    pictest::LoadedPicture base(Path("big-base.jpg"));
    ASSERT_NE(base.p.Data, nullptr);
    for (const char* other : {"big-tran-prog.jpg", "big-noninter.jpg", "big-noninter2.jpg", "big-tran-opt.jpg"}) {
        pictest::LoadedPicture p(Path(other));
        ASSERT_NE(p.p.Data, nullptr) << other;
        ASSERT_EQ(p.p.BufferWidth, base.p.BufferWidth);
        ASSERT_EQ(p.p.BufferHeight, base.p.BufferHeight);
        EXPECT_EQ(0, std::memcmp(p.p.Data, base.p.Data, size_t(p.p.BufferWidth) * p.p.BufferHeight * 4)) << other;
    }
}

// ---- Files built or damaged here ----

Bytes Base() {
    // A small baseline 4:2:0 file of its own, from cjpeg.
    vtqtest::ScratchDir dir;
    const std::string cmd = "convert -size 40x24 -seed 3 plasma: -depth 8 ppm:- | cjpeg -sample 2x2 -quality 80 >'" +
                            dir.File("b.jpg") + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return vtqtest::ReadFile(dir.File("b.jpg"));
}

size_t FindMarker(const Bytes& b, uint8_t m) {
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == m) return i;
    return std::string::npos;
}

Bytes Segment(uint8_t marker, const Bytes& body) {
    Bytes s = {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The file with a segment inserted right after the start of image.
Bytes WithFirst(const Bytes& file, const Bytes& segment) {
    Bytes out(file.begin(), file.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

struct Loaded {
    Picture p{};
    explicit Loaded(const Bytes& file) {
        const std::string path = dir / "f.jpg";
        vtqtest::WriteFile(path, file);
        p = Picture_Load(path.c_str(), 0, 0);
    }
    ~Loaded() { Picture_UnLoad(p); }
    vtqtest::ScratchDir dir;
};

TEST(JpegDamaged, RefusedOrCutCleanly) {
    const Bytes base = Base();
    ASSERT_GT(base.size(), 200u);
    {
        Loaded ok(base);
        ASSERT_NE(ok.p.Data, nullptr);
    }
    const size_t sof = FindMarker(base, 0xC0), dht = FindMarker(base, 0xC4), sos = FindMarker(base, 0xDA);
    const size_t dqt = FindMarker(base, 0xDB);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"segment length past the end", dqt + 2, {0xFF, 0xF0}},
        {"width 0", sof + 7, {0, 0}},
        {"height 0", sof + 5, {0, 0}},
        {"65535 x 65535", sof + 5, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"sampling 0", sof + 11, {0x00}},
        {"sampling 5", sof + 11, {0x51}},
        {"quantisation table 4", sof + 12, {4}},
        {"12-bit", sof + 4, {12}},
        {"lossless frame", sof + 1, {0xC3}},
        {"arithmetic frame", sof + 1, {0xC9}},
        {"scan names a missing component", sos + 5, {9}},
        {"scan's table number 5", sos + 6, {0x50}},
        {"overfull Huffman table", dht + 5, {3}},  // three codes of length 1
        {"scan uses an undefined AC table", sos + 6, {0x03}},
        {"DQT table id 4", dqt + 4, {0x04}},
    };
    for (const Damage& d : refused) {
        SCOPED_TRACE(d.what);
        Bytes f = base;
        ASSERT_LT(d.at + d.bytes.size(), f.size());
        std::copy(d.bytes.begin(), d.bytes.end(), f.begin() + long(d.at));
        Loaded l(f);
        EXPECT_EQ(l.p.Format, PICTURE_JPEG);
        EXPECT_EQ(l.p.Data, nullptr);
    }
    // Truncated anywhere: refused before the scan, a picture afterwards (the rest grey).
    for (size_t cut = 3; cut < base.size(); cut += 7) {
        SCOPED_TRACE(cut);
        Loaded l(Bytes(base.begin(), base.begin() + long(cut)));
        if (cut < sos + 14) {
            EXPECT_EQ(l.p.Data, nullptr);
        } else {
            ASSERT_NE(l.p.Data, nullptr);
            // The last row lies past the data of a file cut early in its scan: grey.
            if (cut < sos + 40) {
                const uint8_t* last = l.p.Data + (size_t(l.p.BufferHeight) - 1) * l.p.BufferWidth * 4;
                EXPECT_NEAR(last[0], 128, 2);
                EXPECT_NEAR(last[1], 128, 2);
                EXPECT_NEAR(last[2], 128, 2);
            }
        }
    }
}

TEST(JpegDamaged, EntropyDataOfRandomBytesStaysInsideTheBuffer) {
    const Bytes base = Base();
    const size_t sos = FindMarker(base, 0xDA);
    uint32_t seed = 1;
    for (int round = 0; round < 20; ++round) {
        Bytes f(base.begin(), base.begin() + long(sos + 14));
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1664525u + 1013904223u;
            f.push_back(uint8_t(seed >> 24));
        }
        Loaded l(f);
        EXPECT_NE(l.p.Data, nullptr);
    }
}

// Detection: any start of image followed by a marker.
TEST(JpegDetection, FilesStartingWithOtherSegments) {
    const Bytes base = Base();
    const size_t app0 = 2;
    ASSERT_EQ(base[app0 + 1], 0xE0);
    const size_t n = size_t(base[app0 + 2] << 8 | base[app0 + 3]);
    const Bytes noJfif = [&] {
        Bytes f(base.begin(), base.begin() + 2);
        f.insert(f.end(), base.begin() + long(2 + 2 + n), base.end());
        return f;
    }();
    ASSERT_EQ(noJfif[3], 0xDB);  // a quantisation table first
    const Bytes adobe = WithFirst(noJfif, Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1}));
    const Bytes comment = WithFirst(noJfif, Segment(0xFE, {'h', 'i'}));
    const Bytes icc = WithFirst(noJfif, Segment(0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}));
    for (const Bytes* f : {&noJfif, &adobe, &comment, &icc}) {
        testing::internal::CaptureStdout();
        Loaded l(*f);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(l.p.Format, PICTURE_JPEG);
        EXPECT_NE(l.p.Data, nullptr);
    }
    // Not a marker after the start of image: not JPEG.
    Loaded notJpeg(Bytes{0xFF, 0xD8, 0x00, 0x01, 0x02});
    EXPECT_EQ(notJpeg.p.Format, PICTURE_NONE);
}

TEST(JpegMarkers, SkippedFrameMessageAndComments) {
    const Bytes base = Base();
    const size_t sof = FindMarker(base, 0xC0);
    Bytes lossless = base;
    lossless[sof + 1] = 0xC3;
    testing::internal::CaptureStdout();
    {
        Loaded l(lossless);
        EXPECT_EQ(l.p.Data, nullptr);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\n\n-->(SOF3)\n\n"), std::string::npos);

    // A comment of 200 bytes keeps its first 127; a segment of length 12 gives 9 bytes of text
    // (the length counts itself).
    Bytes text(200, 'c');
    text[0] = 'A';
    text[126] = 'Z';
    Loaded longComment(WithFirst(base, Segment(0xFE, text)));
    EXPECT_EQ(std::strlen(JPG_Header.Comment), 127u);
    EXPECT_EQ(JPG_Header.Comment[126], 'Z');
    Loaded shortComment(WithFirst(base, Segment(0xFE, {'n', 'i', 'n', 'e', ' ', 'b', 'y', 't', 'e'})));
    EXPECT_STREQ(JPG_Header.Comment, "nine byte");
}

// A JFIF APP0 with a 3 x 2 thumbnail of RGB triples.
Bytes JfifThumb() {
    Bytes body = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 3, 2};
    for (int i = 0; i < 6; ++i) body.insert(body.end(), {uint8_t(40 * i), uint8_t(200 - 30 * i), uint8_t(7 * i)});
    return Segment(0xE0, body);
}

TEST(JpegThumbnail, JfifThumbnailHandedOverOnce) {
    const Bytes base = Base();
    Bytes f = WithFirst(Bytes(base.begin(), base.begin() + 2), JfifThumb());
    const size_t n = size_t(base[4] << 8 | base[5]);
    f.insert(f.end(), base.begin() + long(2 + 2 + n), base.end());  // the cjpeg APP0 replaced
    Loaded l(f);
    ASSERT_NE(l.p.Data, nullptr);
    ASSERT_NE(l.p.ThumbData, nullptr);
    EXPECT_EQ(l.p.ThumbWidth, 3);
    EXPECT_EQ(l.p.ThumbHeight, 2);
    EXPECT_EQ(l.p.ThumbBufferWidth, 3);
    EXPECT_EQ(l.p.ThumbBufferHeight, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(l.p.ThumbData[4 * i], 40 * i);
        EXPECT_EQ(l.p.ThumbData[4 * i + 1], 200 - 30 * i);
        EXPECT_EQ(l.p.ThumbData[4 * i + 2], 7 * i);
        EXPECT_EQ(l.p.ThumbData[4 * i + 3], 255);
    }
    // Handed over with the picture: the module keeps no copy.
    const std::string path = l.dir / "again.jpg";
    vtqtest::WriteFile(path, f);
    JPG_Load(path.c_str());
    uint8_t* first = JPG_GetThumbnail();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(JPG_GetThumbnail(), nullptr);
    std::free(first);
    JPG_UnLoad();
}

// A minimal Exif APP1: TIFF header in the given order, IFD0 with the entries given, IFD1 with
// the thumbnail's compression (a SHORT), offset and length; the thumbnail follows.
Bytes ExifSegment(bool big, uint16_t compression, uint32_t thumbOffsetShift, const Bytes& thumb) {
    Bytes t;
    auto u16 = [&](uint32_t v) {
        if (big)
            t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (big)
            t.insert(t.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    t.insert(t.end(), big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    u16(42);
    u32(8);
    // IFD0 at 8: no entries, next IFD1 at 14.
    u16(0);
    u32(14);
    // IFD1 at 14: three entries (2 + 36 + 4 bytes), thumbnail at 56.
    const uint32_t thumbAt = 14 + 2 + 36 + 4;
    u16(3);
    u16(259);
    u16(3);
    u32(1);
    u16(compression);
    u16(0);
    u16(513);
    u16(4);
    u32(1);
    u32(thumbAt + thumbOffsetShift);
    u16(514);
    u16(4);
    u32(1);
    u32(uint32_t(thumb.size()));
    u32(0);
    t.insert(t.end(), thumb.begin(), thumb.end());
    Bytes body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), t.begin(), t.end());
    return Segment(0xE1, body);
}

TEST(JpegExif, BigEndianShortReadFromItsOwnHalf) {
    // Compression 1 (uncompressed) as a big-endian SHORT: the value is in the field's first two
    // bytes. Reading the field's low byte as a 32-bit value would give 0, repaired to 6, and
    // the embedded JPEG would be taken for a thumbnail.
    const Bytes base = Base();
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Loaded l(WithFirst(base, ExifSegment(big, 1, 0, base)));
        ASSERT_NE(l.p.Data, nullptr);
        EXPECT_EQ(JPG_GetExif().Compression, 1);
        EXPECT_EQ(l.p.ThumbData, nullptr);
        Loaded j(WithFirst(base, ExifSegment(big, 6, 0, base)));
        EXPECT_EQ(JPG_GetExif().Compression, 6);
        ASSERT_NE(j.p.ThumbData, nullptr);
        EXPECT_EQ(j.p.ThumbWidth, 40);
        EXPECT_EQ(j.p.ThumbHeight, 24);
        // The thumbnail is the picture itself here.
        EXPECT_EQ(0, std::memcmp(j.p.ThumbData, j.p.Data, size_t(j.p.BufferWidth) * j.p.BufferHeight * 4));
    }
}

TEST(JpegExif, OffsetsCheckedAgainstTheSegment) {
    const Bytes base = Base();
    // A thumbnail offset past the segment: no thumbnail, the picture still decodes.
    Loaded past(WithFirst(base, ExifSegment(false, 6, 100000, base)));
    ASSERT_NE(past.p.Data, nullptr);
    EXPECT_EQ(past.p.ThumbData, nullptr);
    EXPECT_EQ(JPG_GetExif().ThumbnailLength, 0u);
    // An IFD offset past the segment, and an entry count that runs past it.
    Bytes seg = ExifSegment(false, 6, 0, {});
    seg[4 + 6 + 4] = 0xF0;  // first IFD offset 0x..F0
    seg[4 + 6 + 5] = 0xFF;
    Loaded badIfd(WithFirst(base, seg));
    EXPECT_NE(badIfd.p.Data, nullptr);
    EXPECT_EQ(badIfd.p.ThumbData, nullptr);
    seg = ExifSegment(true, 6, 0, {});
    seg[4 + 6 + 8] = 0x7F;  // IFD0's entry count 0x7F00
    Loaded badCount(WithFirst(base, seg));
    EXPECT_NE(badCount.p.Data, nullptr);
}

TEST(JpegExif, OnlyExifSegmentsParsedAsExif) {
    // An APP1 of another identifier (XMP) holding what looks like a TIFF structure is left alone.
    const Bytes base = Base();
    Bytes seg = ExifSegment(true, 6, 0, base);
    const char* xmp = "XMP\0\0\0";
    std::copy(xmp, xmp + 6, seg.begin() + 4);
    Loaded l(WithFirst(base, seg));
    ASSERT_NE(l.p.Data, nullptr);
    EXPECT_EQ(JPG_GetExif().Present, 0);
    EXPECT_EQ(l.p.ThumbData, nullptr);
}

TEST(JpegExif, FieldsClearedForEachFile) {
    // A file with an Exif thumbnail, then one without Exif: the second has no thumbnail and no
    // Exif fields (keeping the first file's offset would decode bytes of the second as one).
    const Bytes base = Base();
    Loaded with(WithFirst(base, ExifSegment(false, 6, 0, base)));
    ASSERT_NE(with.p.ThumbData, nullptr);
    Bytes bigger = base;
    bigger.insert(bigger.end() - 2, 4000, 0);  // so the old offset would lie inside it
    Loaded without(bigger);
    EXPECT_EQ(without.p.ThumbData, nullptr);
    EXPECT_EQ(JPG_GetExif().Present, 0);
    EXPECT_EQ(JPG_GetExif().ThumbnailOffset, 0u);
    EXPECT_EQ(JPG_GetHeader().Comment[0], 0);
}

}  // namespace
