// Finding a camera raw's JPEG preview: every place a preview may be named,
// the largest chosen, and nothing taken from a range outside the file, a
// directory visited twice, or a JPEG that is part of one or no preview.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/raw.h"
#include "support/raws.h"

namespace {

using Bytes = std::vector<unsigned char>;

// p means something only when found is true.
struct Found {
    bool found;
    RawPreview p;
};

Found find_in(const Bytes &b)
{
    // Value-initialised, so found is already false if the stream cannot be opened. That matters
    // for the empty file of the cutting test, since fmemopen may refuse a size of 0.
    Found f{};
    // The cast is needed because fmemopen takes a non-const buffer; mode "rb" never writes to it.
    FILE *fp = fmemopen(const_cast<unsigned char *>(b.data()), b.size(), "rb");
    if (!fp)
        return f;
    f.found = find_raw_preview(fp, f.p);
    fclose(fp);
    return f;
}

// The length is passed because these strings hold zero bytes, where a plain C string would end.
Bytes as_bytes(const char *s, size_t n)
{
    return Bytes(s, s + n);
}

// IFD0's strip of 160x120 and a SubIFD's 640x480.
Bytes strip_and_sub_ifd()
{
    // The directories stand at 8 and 100, the JPEGs at 200 and 400. The larger one takes 128 bytes
    // and so ends at 528, the figure the cutting test relies on.
    RawFile r;
    r.ifd(8, joined(strip_of(200, 64), {{TAG_SUBIFDS, RAW_LONG, 1, 100}}));
    r.ifd(100, pair_of(400, 128));
    r.put(200, fake_jpeg(160, 120));
    r.put(400, fake_jpeg(640, 480, 0xC2, 128));
    return r.b;
}

Bytes ifd1_pair(bool big)
{
    // IFD0 holds only an orientation and links to the directory at 50, so the preview can be
    // reached only by following that link. The flag changes the byte order and nothing else.
    RawFile r(big);
    r.ifd(8, {{TAG_ORIENTATION, RAW_SHORT, 1, 1}}, 50);
    r.ifd(50, pair_of(200, 64));
    r.put(200, fake_jpeg(320, 240));
    return r.b;
}

// IFD0 of these entries, a 320x240 JPEG's first bytes at 200.
Bytes ifd0_and_jpeg(const std::vector<RawEntry> &entries, unsigned magic = 42)
{
    // The JPEG is 64 bytes long and the file ends at 264, so a length of 64 at 200 just fits and
    // 65 does not. An offset of 0xFFFFFFF0 plus 0x100 would wrap in 32 bits to 0xF0, or 240, and
    // seem to lie inside.
    RawFile r(false, magic);
    r.ifd(8, entries);
    r.put(200, fake_jpeg(320, 240));
    return r.b;
}

// The file is built by a function, called when its case runs. The last three fields are compared
// only for cases that expect a preview.
struct Case {
    const char *what;
    std::function<Bytes()> make;
    bool found;
    Uint64 at, length;
    int orientation;
};

}  // namespace

TEST(RawPreview, FoundWhereverTheStructureNamesItAndTheLargestChosen)
{
    const Case cases[] = {
        {"a SubIFD's larger JPEG over IFD0's strip", strip_and_sub_ifd, true, 400, 128, 1},
        {"SubIFDs as an array of offsets",
         [] {
             // Two offsets do not fit an entry's four-byte value, so the entry points to 80, where
             // 100 and 150 are stored. Both JPEGs have 64 bytes; only 101 x 100 against 100 x 100
             // pixels decides.
             RawFile r;
             r.ifd(8, {{TAG_SUBIFDS, RAW_LONG, 2, 80}});
             r.u32(80, 100);
             r.u32(84, 150);
             r.ifd(100, strip_of(300, 64));
             r.ifd(150, pair_of(400, 64));
             r.put(300, fake_jpeg(100, 100));
             r.put(400, fake_jpeg(101, 100));
             return r.b;
         },
         true, 400, 64, 1},
        {"IFD1's interchange pair", [] { return ifd1_pair(false); }, true, 200, 64, 1},
        {"IFD1's pair, big-endian", [] { return ifd1_pair(true); }, true, 200, 64, 1},
        {"IFD0's orientation",
         [] { return ifd0_and_jpeg(joined({{TAG_ORIENTATION, RAW_SHORT, 1, 6}}, pair_of(200, 64))); },
         true, 200, 64, 6},
        {"a SubIFD's orientation is not the raw's",
         [] {
             // The preview comes from the very directory that says 8, yet the orientation stays at
             // 1, since only IFD0's is taken.
             RawFile r;
             r.ifd(8, {{TAG_SUBIFDS, RAW_LONG, 1, 100}});
             r.ifd(100, joined({{TAG_ORIENTATION, RAW_SHORT, 1, 8}}, pair_of(200, 64)));
             r.put(200, fake_jpeg(320, 240));
             return r.b;
         },
         true, 200, 64, 1},
        {"a lossless JPEG larger than the preview is no preview",
         [] {
             // Both strips have the same compression and length; the 4000x3000 one is ruled out by
             // its lossless frame marker, 0xC3, so the smaller picture wins.
             RawFile r;
             r.ifd(8, joined(strip_of(200, 64, 7), {{TAG_SUBIFDS, RAW_LONG, 1, 100}}));
             r.ifd(100, strip_of(300, 64, 7));
             r.put(200, fake_jpeg(4000, 3000, 0xC3));
             r.put(300, fake_jpeg(1600, 1200));
             return r.b;
         },
         true, 300, 64, 1},
        {"without a frame, the longer",
         [] {
             // Neither JPEG has a frame to give its size in pixels, so the byte lengths decide, 80
             // over 64.
             RawFile r;
             r.ifd(8, pair_of(200, 64), 50);
             r.ifd(50, pair_of(300, 80));
             r.put(200, fake_jpeg(0, 0, 0xDA));
             r.put(300, fake_jpeg(0, 0, 0xDA, 80));
             return r.b;
         },
         true, 300, 80, 1},
        {"a maker note that is a JPEG",
         [] {
             // The note's 64 bytes at 300 are themselves the JPEG, with no directory inside; at
             // 1600x1200 it beats IFD0's own preview.
             RawFile r;
             r.ifd(8, joined(pair_of(200, 64), {{TAG_EXIF, RAW_LONG, 1, 60}}));
             r.ifd(60, {{TAG_MAKER_NOTE, RAW_UNDEFINED, 64, 300}});
             r.put(200, fake_jpeg(160, 120));
             r.put(300, fake_jpeg(1600, 1200));
             return r.b;
         },
         true, 300, 64, 1},
        {"a maker note's own TIFF structure, after its name",
         [] {
             // Offsets inside the note count from its own TIFF header, which follows the ten-byte
             // name: 300 + 10 + 100 = 410. The note is big-endian in a little-endian file, so its
             // byte order has to be read afresh.
             RawFile r;
             RawFile note(true);
             note.ifd(8, pair_of(100, 64));
             note.put(100, fake_jpeg(2000, 1000));
             r.ifd(8, {{TAG_EXIF, RAW_LONG, 1, 60}});
             r.ifd(60, {{TAG_MAKER_NOTE, RAW_UNDEFINED, Uint32(10 + note.b.size()), 300}});
             r.put(300, as_bytes("Nikon\0\2\0\0\0", 10));
             r.put(310, note.b);
             return r.b;
         },
         true, 410, 64, 1},
        {"a directory of many entries, read a part at a time",
         [] {
             // The directory has 71 entries, with the preview's length at index 33 and its offset
             // at index 70. Whatever is read first has to be remembered until the other half turns
             // up.
             std::vector<RawEntry> many(69, RawEntry{0x0100, RAW_LONG, 1, 320});
             many.push_back({TAG_JPEG_AT, RAW_LONG, 1, 2000});
             many.insert(many.begin() + 33, {TAG_JPEG_BYTES, RAW_LONG, 1, 64});
             RawFile r;
             r.ifd(8, many);
             r.put(2000, fake_jpeg(320, 240));
             return r.b;
         },
         true, 2000, 64, 1},
        {"ORF's magic",
         [] { return ifd0_and_jpeg(pair_of(200, 64), 0x4F52); },
         true, 200, 64, 1},
        {"RW2's magic and its JPEG tag",
         [] { return ifd0_and_jpeg({{TAG_RW2_JPEG, RAW_UNDEFINED, 64, 200}}, 0x55); },
         true, 200, 64, 1},
        {"RAF's header",
         [] {
             Bytes b = as_bytes("FUJIFILMCCD-RAW 0201FF383501", 28);
             // The header is padded to 160 bytes so that the JPEG appended to it starts where the
             // offset says. Both numbers fit in one byte, so only the last of each four is set.
             b.resize(160);
             b[84 + 3] = 160;  // big-endian offset
             b[88 + 3] = 64;   // and length
             Bytes j = fake_jpeg(640, 480);
             b.insert(b.end(), j.begin(), j.end());
             return b;
         },
         true, 160, 64, 1},
        {"directories in a loop",
         [] {
             // IFD0 names itself as a SubIFD and reaches 50 twice, as EXIF and as the next
             // directory; 50 leads back to 8 twice. Without a check for visited directories the
             // search would go round in circles.
             RawFile r;
             r.ifd(8, joined(pair_of(200, 64), {{TAG_SUBIFDS, RAW_LONG, 1, 8}, {TAG_EXIF, RAW_LONG, 1, 50}}), 50);
             r.ifd(50, {{TAG_SUBIFDS, RAW_LONG, 1, 8}}, 8);
             r.put(200, fake_jpeg(320, 240));
             return r.b;
         },
         true, 200, 64, 1},
        {"no preview: an uncompressed strip that looks like one",
         [] { return ifd0_and_jpeg(strip_of(200, 64, 1)); },
         false, 0, 0, 1},
        {"no preview: a JPEG in two strips",
         [] {
             // The two strips of 32 bytes at 200 and 232 adjoin and together make up the whole
             // JPEG, but a picture split into strips is still refused.
             RawFile r;
             r.ifd(8, {{TAG_COMPRESSION, RAW_SHORT, 1, 7}, {TAG_STRIPS, RAW_LONG, 2, 80},
                       {TAG_STRIP_BYTES, RAW_LONG, 2, 88}});
             r.u32(80, 200);
             r.u32(84, 232);
             r.u32(88, 32);
             r.u32(92, 32);
             r.put(200, fake_jpeg(320, 240));
             return r.b;
         },
         false, 0, 0, 1},
        {"no preview: an offset past the end",
         [] { return ifd0_and_jpeg(pair_of(5000, 64)); },
         false, 0, 0, 1},
        {"no preview: a length past the end",
         [] { return ifd0_and_jpeg(pair_of(200, 65)); },
         false, 0, 0, 1},
        {"no preview: offset and length wrapping 32 bits",
         [] { return ifd0_and_jpeg(pair_of(0xFFFFFFF0u, 0x100)); },
         false, 0, 0, 1},
        {"no preview: a maker note's base past the end",
         [] {
             // The note's stated place lies far beyond this small file, so neither a JPEG nor a
             // TIFF header may be looked for there.
             RawFile r;
             r.ifd(8, {{TAG_EXIF, RAW_LONG, 1, 60}});
             r.ifd(60, {{TAG_MAKER_NOTE, RAW_UNDEFINED, 64, 0xFFFFFF00u}});
             return r.b;
         },
         false, 0, 0, 1},
        {"no preview: not a TIFF structure", [] { return as_bytes("IIXX\x08\0\0\0", 8); }, false, 0, 0, 1},
    };
    for (const Case &c : cases) {
        Found f = find_in(c.make());
        EXPECT_EQ(f.found, c.found) << c.what;
        // A mismatch in found has been reported by now, and without a preview there is no range to
        // compare.
        if (!f.found || !c.found)
            continue;
        EXPECT_EQ(f.p.at, c.at) << c.what;
        EXPECT_EQ(f.p.length, c.length) << c.what;
        EXPECT_EQ(f.p.orientation, c.orientation) << c.what;
    }
}

TEST(RawPreview, AFileCutAnywhereGivesNoPreviewPastItsEnd)
{
    Bytes whole = strip_and_sub_ifd();
    // Every length is tried, from the empty file to the whole one, so the cut falls inside each
    // directory and each JPEG in turn.
    for (size_t n = 0; n <= whole.size(); n++) {
        Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(n));
        Found f = find_in(cut);
        if (f.found) {
            EXPECT_LE(f.p.at + f.p.length, n) << n;
        }
        // Two truths are compared, so this fails both when the larger JPEG is taken too early and
        // when it is missed at 400 + 128 = 528 bytes. Below that the smaller strip or nothing at
        // all may be found.
        EXPECT_EQ(f.found && f.p.at == 400, n >= 528) << n;  // the larger once it is whole
    }
}

TEST(RawPreview, ARawIsKnownByItsNameAndItsFirstBytes)
{
    // Name and bytes both have to agree: the same first bytes pass as dng and cr2 but not as tif,
    // and a JPEG's bytes fail under arw. In the last row the magic is stored low byte first after
    // "MM", which reads as 0x2A00 instead of 42.
    const struct {
        const char *first;
        size_t n;
        const char *ext;
        bool raw;
    } cases[] = {
        {"II*\0\x08\0\0\0", 8, "dng", true},
        {"MM\0*\0\0\0\x08", 8, "NEF", true},
        {"IIRO\x08\0\0\0", 8, "orf", true},
        {"IIU\0\x08\0\0\0", 8, "rw2", true},
        {"FUJIFILMCCD-RAW ", 16, "raf", true},
        {"II*\0\x08\0\0\0", 8, "cr2", true},
        {"II*\0\x08\0\0\0", 8, "tif", false},  // a TIFF is SDL_image's
        {"\xFF\xD8\xFF\xE0\0\x10JF", 8, "arw", false},
        {"II*\0", 4, "pef", false},  // too short for its first directory
        {"MM*\0\0\0\0\x08", 8, "nef", false},
    };
    // Printing c.first stops at its first zero byte, so the extension is what tells rows with the
    // same start apart in a failure.
    for (const auto &c : cases)
        EXPECT_EQ(is_camera_raw(reinterpret_cast<const Uint8 *>(c.first), c.n, c.ext), c.raw) << c.first << " " << c.ext;
}
