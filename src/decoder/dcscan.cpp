// Reading a progressive JPEG's scans for its 1/8 picture, and the one-scan
// stream libjpeg then decodes (see dcscan.h).
#include "decoder/dcscan.h"

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DCSCAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DCSCAN_ASAN 1
#endif
#endif
#ifdef DCSCAN_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t READ_CHUNK = size_t(64) << 10;
constexpr size_t MADE_CHUNK = size_t(32) << 10;
// One MCU of the made stream at worst: ten blocks of 64 terms, 23 bits a
// term, every byte stuffed.
constexpr size_t MCU_ROOM = 4096;
constexpr int MAX_COMPS = 4;
constexpr int MAX_BLOCKS_IN_MCU = 10;
constexpr int DC_MAX = 16383;  // the made stream's DC differences fit its 15 bits
constexpr int AC_MAX = 32767;

// The AC terms (in zigzag order) the made stream carries for a block kept
// whole: libjpeg's 2x2 IDCT, which scales a 4:2:0 picture's chroma at 1/8,
// reads rows and columns 0, 1, 3, 5 and 7 alone (its C, SSE2 and NEON code
// alike); any other scaled IDCT gets them all.
constexpr int N_2X2 = 24;
constexpr UINT8 TERMS_2X2[N_2X2] = {1, 2, 4, 6, 9, 11, 13, 15, 20, 22, 24, 26, 28, 35, 36, 38, 40, 42, 49, 51, 53, 58, 60, 63};

// Where a block keeps each term, by zigzag index (past 63 as 63, as
// libjpeg's guard entries have it for runs that overshoot in a damaged
// file): all 64 in that order, or DC and the 2x2 IDCT's 24 only, -1 for
// the rest. Beside them two words, a bit a term, say which AC terms are
// nonzero: a refinement scan's bits depend on that for every term of its
// band, kept or not, and its runs of blocks pass over the zeros at once.
struct Slots {
    int8_t at[64 + 16];
};

constexpr Slots slots(bool all)
{
    Slots s{};
    for (int k = 0; k < 64 + 16; k++)
        s.at[k] = all || k == 0 ? int8_t(k < 64 ? k : 63) : int8_t(-1);
    for (int i = 0; !all && i < N_2X2; i++)
        s.at[TERMS_2X2[i]] = int8_t(1 + i);
    for (int k = 64; !all && k < 64 + 16; k++)
        s.at[k] = s.at[63];
    return s;
}
constexpr Slots SLOTS_ALL = slots(true), SLOTS_2X2 = slots(false);

// At 1/4 a block gives its pixels from its first AC terms alone (zigzag 1,
// 2 and 4: across, down and both): what a view fitted from it takes of a
// block across its edges is then near enough the block's own. Of a
// component the IDCT does not scale up (the luma), only the scans up to
// BAND_LAST are read: the later ones change its 2x2 little and take most
// of the file to read.
constexpr int N_BAND = 3, BAND_LAST = 9, BAND_FIRST_MAX = 4;
constexpr UINT8 TERMS_BAND[N_BAND] = {1, 2, 4};
constexpr Slots slots_band()
{
    Slots s{};
    for (int8_t &at : s.at)
        at = -1;
    s.at[0] = 0;
    for (int i = 0; i < N_BAND; i++)
        s.at[TERMS_BAND[i]] = int8_t(1 + i);
    return s;
}
constexpr Slots SLOTS_BAND = slots_band();

// Terms as bits, by zigzag index.
constexpr int MASK_WORDS = 2;
struct Mask {
    uint32_t w[MASK_WORDS];
};
constexpr Mask mask_2x2()
{
    Mask m{};
    for (int k : TERMS_2X2)
        m.w[k >> 5] |= uint32_t(1) << (k & 31);
    return m;
}
constexpr Mask mask_band()
{
    Mask m{};
    for (int k : TERMS_BAND)
        m.w[0] |= uint32_t(1) << k;
    return m;
}
// The AC terms the made stream carries.
constexpr Mask SENT_2X2 = mask_2x2(), SENT_ALL = {{~uint32_t(1), ~uint32_t(0)}}, SENT_BAND = mask_band();

struct Comp {
    int id, h, v, table;  // as the frame gives them
    int wb, hb;           // its own blocks
    bool full;            // its scaled IDCT reads more than DC: its AC scans are read
    bool low_scans;       // of those, only the scans of the first terms (BAND_LAST)
    uint64_t unread;      // then the terms whose first scan was skipped
    const Mask *sent;     // the terms the made stream carries
    int per_block;        // terms a block keeps: DC alone, a band's 4, the 2x2 IDCT's 25, or 64
    const int8_t *slot;   // where a block keeps each term (Slots)
    JCOEF *coef;          // wb x hb blocks of per_block terms
    uint32_t *nonzero;    // with AC terms, MASK_WORDS a block: which are nonzero
    bool latched;         // its quantisation table, as at its first scan
    bool wide;
    UINT16 quant[64];     // in the file's (zigzag) order
    uint32_t pred;        // the DC prediction, reading; the last DC, making
};

struct HuffSpec {
    bool defined;
    UINT8 bits[17];
    UINT8 vals[256];
};

struct Huff {
    UINT8 look_len[256], look_sym[256];  // codes of up to 8 bits
    int maxcode[17], valoff[17];
    UINT8 vals[256];
};

struct QuantSpec {
    bool defined, wide;
    UINT16 v[64];
};

struct State {
    jpeg_source_mgr pub;  // first, so that libjpeg's source is this
    // The file.
    FILE *fp;
    UINT8 *in;
    size_t in_pos, in_end;
    bool eof;  // read to its end: what follows is made up
    // The frame.
    int width, height, ncomp, max_h, max_v;
    Comp comp[MAX_COMPS];
    HuffSpec dc[4], ac[4];
    QuantSpec quant[4];
    unsigned restart_interval;
    int scans;
    // Entropy-coded data: bits from the left of acc.
    uint64_t acc;
    int nbits, fake;  // bits held, of which the last fake were made up past the data
    int marker;       // met while reading a scan's data; 0 none
    bool starved;     // the data ran out before this restart interval did
    int next_restart; // the restart marker's number expected next
    unsigned eobrun;
    // The made stream.
    JOCTET *out;
    size_t out_n;
    uint64_t wacc;
    int wn;
    size_t mcu, mcus;
    bool begun, ended;
    // How the file ended: before its end marker, and whether a scan had
    // held data past its first row of blocks by then.
    bool cut_short, row_in;
};

struct Scan {
    int ns, ss, se, ah, al;
    int ci[MAX_COMPS];
    Huff table[MAX_COMPS];
};

// ---- the file ----

// Past its end the file reads as end markers, one after another, as
// libjpeg's own source gives it: whatever was being read then goes on
// as libjpeg's would.
void refill(State &s)
{
    s.in_pos = 0;
    s.in_end = s.eof ? 0 : fread(s.in, 1, READ_CHUNK, s.fp);
    if (s.in_end == 0) {
        s.eof = true;
        s.in[0] = 0xFF;
        s.in[1] = 0xD9;
        s.in_end = 2;
    }
}

inline int get8(State &s)
{
    if (s.in_pos == s.in_end)
        refill(s);
    return s.in[s.in_pos++];
}

int get16(State &s)
{
    int hi = get8(s);
    return hi << 8 | get8(s);
}

// The next marker, past whatever comes first: the data of a scan skipped,
// or what is left of one read. Restarts are data unless asked for.
int find_marker(State &s, bool restarts)
{
    for (;;) {
        for (;;) {
            if (s.in_pos == s.in_end)
                refill(s);
            const void *ff = memchr(s.in + s.in_pos, 0xFF, s.in_end - s.in_pos);
            if (ff) {
                s.in_pos = size_t(static_cast<const UINT8 *>(ff) - s.in) + 1;
                break;
            }
            s.in_pos = s.in_end;
        }
        int m;
        do
            m = get8(s);
        while (m == 0xFF);
        if (m != 0 && (restarts || m < 0xD0 || m > 0xD7))
            return m;
    }
}

void skip_segment(State &s)
{
    int n = get16(s) - 2;
    while (n > 0) {
        if (s.in_pos == s.in_end)
            refill(s);
        size_t step = s.in_end - s.in_pos < size_t(n) ? s.in_end - s.in_pos : size_t(n);
        s.in_pos += step;
        n -= int(step);
    }
}

bool read_dht(State &s)
{
    int n = get16(s) - 2;
    while (n > 0) {
        if (n < 17)
            return false;
        int which = get8(s);
        if ((which & 15) > 3 || which >> 4 > 1)
            return false;
        HuffSpec &t = which >> 4 ? s.ac[which & 15] : s.dc[which & 15];
        int count = 0;
        t.bits[0] = 0;
        for (int l = 1; l <= 16; l++)
            count += t.bits[l] = UINT8(get8(s));
        n -= 17;
        if (count > 256 || count > n)
            return false;
        for (int i = 0; i < count; i++)
            t.vals[i] = UINT8(get8(s));
        n -= count;
        t.defined = true;
    }
    return n == 0;
}

bool read_dqt(State &s)
{
    int n = get16(s) - 2;
    while (n > 0) {
        int which = get8(s);
        bool wide = which >> 4;
        if ((which & 15) > 3 || which >> 4 > 1 || n < 1 + 64 * (1 + wide))
            return false;
        QuantSpec &q = s.quant[which & 15];
        for (UINT16 &v : q.v)
            v = UINT16(wide ? get16(s) : get8(s));
        q.defined = true;
        q.wide = wide;
        n -= 1 + 64 * (1 + wide);
    }
    return n == 0;
}

// Arithmetic coding's conditioning, read for nothing but libjpeg's checks.
bool read_dac(State &s)
{
    int n = get16(s) - 2;
    for (; n > 0; n -= 2) {
        int which = get8(s), v = get8(s);
        if (which >= 32 || (which < 16 && (v & 15) > v >> 4))
            return false;
    }
    return n == 0;
}

// ---- entropy-coded data ----

// As libjpeg does: a marker (the file's end reads as one) gives zeros from
// there on.
void fill(State &s)
{
    while (s.nbits <= 56) {
        int b = 0;
        if (!s.marker) {
            b = get8(s);
            if (b == 0xFF) {
                int m;
                do
                    m = get8(s);
                while (m == 0xFF);
                if (m != 0) {
                    s.marker = m;
                    b = 0;
                }
            }
        }
        if (s.marker)
            s.fake += 8;
        s.acc |= uint64_t(b) << (56 - s.nbits);
        s.nbits += 8;
    }
}

inline int get_bits(State &s, int n)
{
    if (s.nbits < n)
        fill(s);
    int v = int(s.acc >> (64 - n));
    s.acc <<= n;
    s.nbits -= n;
    return v;
}

inline int extend(int v, int n)
{
    return v < 1 << (n - 1) ? v - (1 << n) + 1 : v;
}

// The value of a size-s term, s bits long (s of 0 is 0).
inline int get_value(State &s, int size)
{
    return size ? extend(get_bits(s, size), size) : 0;
}

inline int decode(State &s, const Huff &t)
{
    if (s.nbits < 17)
        fill(s);
    unsigned peek = unsigned(s.acc >> 56);
    if (int l = t.look_len[peek]) {
        s.acc <<= l;
        s.nbits -= l;
        return t.look_sym[peek];
    }
    for (int l = 9; l <= 16; l++) {
        int code = int(s.acc >> (64 - l));
        if (code <= t.maxcode[l]) {
            s.acc <<= l;
            s.nbits -= l;
            return t.vals[(code + t.valoff[l]) & 0xFF];
        }
    }
    s.acc <<= 17;  // no such code: libjpeg reads a 17th bit, and takes it as 0
    s.nbits -= 17;
    return 0;
}

// As libjpeg builds it, with its checks: a table whose codes overflow, or a
// DC table with a size above 15, fails. t is a copy, read whole where it is
// picked out of the four, so that a sanitizer sees a number past them.
bool derive(const HuffSpec t, bool dc, Huff &d)
{
    if (!t.defined)
        return false;
    memset(d.look_len, 0, sizeof d.look_len);
    int code = 0, k = 0;
    for (int l = 1; l <= 16; l++) {
        d.valoff[l] = k - code;
        for (int i = 0; i < t.bits[l]; i++, k++, code++) {
            if (code >= 1 << l || (dc && t.vals[k] > 15))
                return false;
            for (int j = 0; l <= 8 && j < 1 << (8 - l); j++) {
                d.look_len[code << (8 - l) | j] = UINT8(l);
                d.look_sym[code << (8 - l) | j] = t.vals[k];
            }
        }
        d.maxcode[l] = t.bits[l] ? code - 1 : -1;
        code <<= 1;
    }
    memcpy(d.vals, t.vals, sizeof d.vals);
    return true;
}

// A block being read: its terms, and the words that say which are nonzero.
struct Block {
    JCOEF *t;
    uint32_t *nonzero;
};

JCOEF *terms_at(const Comp &c, size_t i)
{
    return c.coef + i * size_t(c.per_block);
}

// Of a component with AC terms.
Block block_at(const Comp &c, size_t i)
{
    return {terms_at(c, i), c.nonzero + i * MASK_WORDS};
}

inline bool is_nonzero(Block b, int k)
{
    return b.nonzero[k >> 5] >> (k & 31) & 1;
}

void dc_first(State &s, const Huff &t, Comp &c, int al, JCOEF *b)
{
    c.pred += uint32_t(get_value(s, decode(s, t)));
    b[0] = JCOEF(c.pred << al);
}

void dc_refine(State &s, int al, JCOEF *b)
{
    if (get_bits(s, 1))
        b[0] = JCOEF(b[0] | 1 << al);
}

void set_term(const Comp &c, Block b, int k, JCOEF v)
{
    int at = c.slot[k];
    if (at >= 0)
        b.t[at] = v;
    k = k > 63 ? 63 : k;
    uint32_t bit = uint32_t(1) << (k & 31);
    b.nonzero[k >> 5] = v ? b.nonzero[k >> 5] | bit : b.nonzero[k >> 5] & ~bit;
}

void ac_first(State &s, const Scan &sc, const Huff &t, const Comp &c, Block b)
{
    if (s.eobrun) {
        s.eobrun--;
        return;
    }
    for (int k = sc.ss; k <= sc.se; k++) {
        int sym = decode(s, t), r = sym >> 4, size = sym & 15;
        if (size) {
            k += r;
            set_term(c, b, k, JCOEF(uint32_t(get_value(s, size)) << sc.al));
        } else if (r == 15) {
            k += 15;
        } else {
            s.eobrun = 1u << r;
            if (r)
                s.eobrun += unsigned(get_bits(s, r));
            s.eobrun--;
            return;
        }
    }
}

// A nonzero term's correction bit, kept where the term is (it stays
// nonzero, whatever its size).
inline void refine(State &s, const Comp &c, Block b, int k, int p1)
{
    int at = c.slot[k];
    if (get_bits(s, 1) && at >= 0 && (b.t[at] & p1) == 0)
        b.t[at] = JCOEF(b.t[at] >= 0 ? b.t[at] + p1 : b.t[at] - p1);
}

// Whether term k is nonzero, refined if so.
inline bool refined(State &s, const Comp &c, Block b, int k, int p1)
{
    if (!is_nonzero(b, k))
        return false;
    refine(s, c, b, k, p1);
    return true;
}

void ac_refine(State &s, const Scan &sc, const Huff &t, const Comp &c, Block b)
{
    int p1 = 1 << sc.al, k = sc.ss;
    if (!s.eobrun) {
        for (; k <= sc.se; k++) {
            int sym = decode(s, t), r = sym >> 4, size = sym & 15, value = 0;
            if (size)
                value = get_bits(s, 1) ? p1 : -p1;  // a size other than 1 is damage, read as 1
            else if (r != 15) {
                s.eobrun = 1u << r;
                if (r)
                    s.eobrun += unsigned(get_bits(s, r));
                break;
            }
            do {
                if (!refined(s, c, b, k, p1) && --r < 0)
                    break;
                k++;
            } while (k <= sc.se);
            if (value)
                set_term(c, b, k, JCOEF(value));
        }
    }
    if (s.eobrun) {
        // The nonzero terms from k to the band's end, in order.
        for (int w = k >> 5; k <= sc.se && w < MASK_WORDS; w++) {
            int from = k & 31, to = sc.se >> 5 > w ? 31 : sc.se & 31;
            uint32_t left = from > to ? 0 : b.nonzero[w] >> from << from << (31 - to) >> (31 - to);
            for (; left; left &= left - 1)
                refine(s, c, b, w * 32 + __builtin_ctz(left), p1);
            k = (w + 1) * 32;
        }
        s.eobrun--;
    }
}

// libjpeg's recovery where the marker met is not the restart expected:
// true to read on past it, false to stop at it.
bool resync(State &s)
{
    for (;;) {
        int m = s.marker, n = s.next_restart;
        bool rst = m >= 0xD0 && m <= 0xD7;
        if (rst && (m == 0xD0 + n || (m != 0xD0 + ((n + 1) & 7) && m != 0xD0 + ((n + 2) & 7) &&
                                      m != 0xD0 + ((n - 1) & 7) && m != 0xD0 + ((n - 2) & 7))))
            return true;  // the one expected, or one too far off to tell
        if (m >= 0xC0 && (!rst || m == 0xD0 + ((n + 1) & 7) || m == 0xD0 + ((n + 2) & 7)))
            return false;  // a marker of its own, or a restart still to come
        s.marker = find_marker(s, true);  // no marker, or a restart gone by
    }
}

void restart(State &s, const Scan &sc)
{
    s.acc = 0;
    s.nbits = s.fake = 0;
    if (!s.marker)
        s.marker = find_marker(s, true);
    if (resync(s)) {
        s.marker = 0;
        s.starved = false;
    }  // else the next interval reads as zeros
    s.next_restart = (s.next_restart + 1) & 7;
    for (int i = 0; i < sc.ns; i++)
        s.comp[sc.ci[i]].pred = 0;
    s.eobrun = 0;
}

void dc_block(State &s, const Scan &sc, int i, JCOEF *b)
{
    if (sc.ah == 0)
        dc_first(s, sc.table[i], s.comp[sc.ci[i]], sc.al, b);
    else
        dc_refine(s, sc.al, b);
}

// The marker that ends a scan: restarts past its last are nothing.
int scan_end(State &s)
{
    int m = s.marker;
    while (m == 0 || (m >= 0xD0 && m <= 0xD7))
        m = find_marker(s, false);
    return m;
}

// The scan's MCUs. Where the data runs out within one, its blocks are read
// on with zeros, as libjpeg does; later ones stay as they are until the
// next restart, so the scan skips to that.
int read_scan(State &s, const Scan &sc)
{
    s.acc = 0;
    s.nbits = s.fake = 0;
    s.marker = 0;
    s.starved = false;
    s.next_restart = 0;
    s.eobrun = 0;
    for (int i = 0; i < sc.ns; i++)
        s.comp[sc.ci[i]].pred = 0;
    JCOEF padding = 0;  // blocks of an MCU past the component's own (in DC scans alone)
    unsigned togo = s.restart_interval;
    size_t mcus_x, mcus;
    if (sc.ns == 1) {
        const Comp &c = s.comp[sc.ci[0]];
        mcus_x = size_t(c.wb);
        mcus = size_t(c.wb) * size_t(c.hb);
    } else {
        mcus_x = size_t((s.width + 8 * s.max_h - 1) / (8 * s.max_h));
        mcus = mcus_x * size_t((s.height + 8 * s.max_v - 1) / (8 * s.max_v));
    }
    for (size_t m = 0; m < mcus; m++) {
        if (s.restart_interval) {
            if (!togo) {
                restart(s, sc);
                togo = s.restart_interval;
            }
            togo--;
        }
        if (s.starved) {
            if (!s.restart_interval)
                break;
            m += togo;
            togo = 0;
            continue;
        }
        const Comp &one = s.comp[sc.ci[0]];
        if (sc.ns == 1 && sc.ss == 0) {
            dc_block(s, sc, 0, terms_at(one, m));
        } else if (sc.ns == 1) {
            if (sc.ah == 0)
                ac_first(s, sc, sc.table[0], one, block_at(one, m));
            else
                ac_refine(s, sc, sc.table[0], one, block_at(one, m));
        } else {
            size_t mx = m % mcus_x, my = m / mcus_x;
            for (int i = 0; i < sc.ns; i++) {
                const Comp &c = s.comp[sc.ci[i]];
                for (int y = 0; y < c.v; y++)
                    for (int x = 0; x < c.h; x++) {
                        size_t bx = mx * size_t(c.h) + size_t(x), by = my * size_t(c.v) + size_t(y);
                        bool own = bx < size_t(c.wb) && by < size_t(c.hb);
                        dc_block(s, sc, i, own ? terms_at(c, by * size_t(c.wb) + bx) : &padding);
                    }
            }
        }
        if (s.marker && s.nbits < s.fake)
            s.starved = true;
        if (m + 1 == mcus_x && !s.starved)
            s.row_in = true;
    }
    return scan_end(s);
}

// The marker after a scan whose data are not needed. Where it has
// restarts, libjpeg's recovery from markers out of place runs as it would
// have: it depends on the markers alone, not on the data between them.
int skip_scan(State &s, const Scan &sc)
{
    s.marker = 0;
    s.next_restart = 0;
    size_t mcus = size_t(s.comp[sc.ci[0]].wb) * size_t(s.comp[sc.ci[0]].hb);
    for (size_t m = s.restart_interval; s.restart_interval && m < mcus; m += s.restart_interval) {
        if (!s.marker)
            s.marker = find_marker(s, true);
        if (resync(s))
            s.marker = 0;
        s.next_restart = (s.next_restart + 1) & 7;
    }
    return scan_end(s);
}

// Whether an AC scan's data are needed. A band's refinement is read only
// where every term it refines was read before: its bits follow them all.
bool reads(Comp &c, const Scan &sc)
{
    if (!c.full)
        return false;
    if (!c.low_scans)
        return true;
    uint64_t terms = (~uint64_t(0) >> (63 - sc.se)) >> sc.ss << sc.ss;
    if (sc.ss > BAND_FIRST_MAX || sc.se > BAND_LAST || (sc.ah && (c.unread & terms))) {
        if (!sc.ah)
            c.unread |= terms;
        return false;
    }
    return true;
}

// A scan's header, checked as libjpeg checks it; then its data read, or
// skipped where no component it holds is kept whole. Gives the marker after
// it, 0 where the file cannot be followed.
int read_sos(State &s)
{
    Scan sc;
    int n = get16(s);
    sc.ns = get8(s);
    if (sc.ns < 1 || sc.ns > MAX_COMPS || n != 6 + 2 * sc.ns)
        return 0;
    int tables[MAX_COMPS], blocks = 0;
    for (int i = 0; i < sc.ns; i++) {
        int id = get8(s);
        tables[i] = get8(s);
        sc.ci[i] = -1;
        for (int j = 0; j < s.ncomp; j++)
            if (s.comp[j].id == id)
                sc.ci[i] = j;
        for (int j = 0; j < i; j++)
            if (sc.ci[j] == sc.ci[i])
                return 0;
        if (sc.ci[i] < 0)
            return 0;
        blocks += s.comp[sc.ci[i]].h * s.comp[sc.ci[i]].v;
    }
    sc.ss = get8(s);
    sc.se = get8(s);
    int a = get8(s);
    sc.ah = a >> 4;
    sc.al = a & 15;
    bool dc = sc.ss == 0;
    if (dc ? sc.se != 0 || (sc.ns > 1 && blocks > MAX_BLOCKS_IN_MCU) : sc.ns != 1 || sc.se < sc.ss || sc.se > 63)
        return 0;
    if ((sc.ah && sc.al != sc.ah - 1) || sc.al > 13)
        return 0;
    for (int i = 0; i < sc.ns; i++) {
        Comp &c = s.comp[sc.ci[i]];
        if (!c.latched) {
            if (c.table < 0 || c.table > 3 || !s.quant[c.table].defined)
                return 0;  // the frame's table number is only checked here
            const QuantSpec &q = s.quant[c.table];
            memcpy(c.quant, q.v, sizeof c.quant);
            c.wide = q.wide;
            c.latched = true;
        }
    }
    // The tables the scan reads, as libjpeg builds them: also of a scan
    // skipped here, and none for a DC refinement.
    for (int i = 0; i < sc.ns; i++) {
        int dc_table = tables[i] >> 4, ac_table = tables[i] & 15;
        if (dc && sc.ah == 0 && (dc_table > 3 || !derive(s.dc[dc_table], true, sc.table[i])))
            return 0;
        if (!dc && (ac_table > 3 || !derive(s.ac[ac_table], false, sc.table[i])))
            return 0;
    }
    if (!dc && !reads(s.comp[sc.ci[0]], sc))
        return skip_scan(s, sc);
    return read_scan(s, sc);
}

// The file from its start marker to its end (or as far as it goes).
bool read_file(State &s)
{
    if (get8(s) != 0xFF || get8(s) != 0xD8)
        return false;
    bool frame = false;
    int m = find_marker(s, false);
    for (;;) {
        if (m == 0xD9) {
            s.cut_short = s.eof;
            return true;
        }
        bool ok = true;
        int next = 0;
        if (m == 0xC2 && !frame) {
            frame = true;
            skip_segment(s);  // the frame libjpeg has read
        } else if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xCC) || m == 0xD8)
            return false;  // another frame, a second start
        else if (m == 0xC4)
            ok = read_dht(s);
        else if (m == 0xDB)
            ok = read_dqt(s);
        else if (m == 0xCC)
            ok = read_dac(s);
        else if (m == 0xDD) {
            ok = get16(s) == 4;
            s.restart_interval = unsigned(get16(s));
        } else if (m == 0xDA) {
            if (!frame || ++s.scans > JPEG_MAX_SCANS || !(next = read_sos(s)))
                return false;
        } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            // no length, as libjpeg has them
        } else if (m < 0xC0 || m == 0xDE || m == 0xDF || (m >= 0xF0 && m <= 0xFD)) {
            return false;  // a marker libjpeg does not know
        } else
            skip_segment(s);
        if (!ok)
            return false;
        m = next ? next : find_marker(s, false);
    }
}

// ---- the made stream ----

void put_stuffed(State &s, int bits_left)
{
    while (s.wn >= bits_left + 8) {
        s.wn -= 8;
        JOCTET b = JOCTET(s.wacc >> s.wn);
        s.out[s.out_n++] = b;
        if (b == 0xFF)
            s.out[s.out_n++] = 0;
    }
}

// Codes go out four bytes at a time, a byte at a time only where one of
// them is 0xFF and takes its stuffed 0 after it.
inline void put(State &s, uint32_t bits, int n)
{
    s.wacc = s.wacc << n | bits;
    s.wn += n;
    if (s.wn < 32)
        return;
    uint32_t w = uint32_t(s.wacc >> (s.wn - 32));
    uint32_t inverted = ~w;
    if ((inverted - 0x01010101u) & ~inverted & 0x80808080u) {
        put_stuffed(s, s.wn - 32);
    } else {
        s.wn -= 32;
        s.out[s.out_n] = JOCTET(w >> 24);
        s.out[s.out_n + 1] = JOCTET(w >> 16);
        s.out[s.out_n + 2] = JOCTET(w >> 8);
        s.out[s.out_n + 3] = JOCTET(w);
        s.out_n += 4;
    }
    s.wacc &= (uint64_t(1) << s.wn) - 1;
}

void put_byte(State &s, int b)
{
    s.out[s.out_n++] = JOCTET(b);
}

void put_word(State &s, int w)
{
    put_byte(s, w >> 8);
    put_byte(s, w & 0xFF);
}

inline int size_of(int v)
{
    return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0;
}

// A term's size and the low bits of its value, as a code's tail.
inline uint32_t tail(int v, int size)
{
    return uint32_t(v < 0 ? v - 1 : v) & ((uint32_t(1) << size) - 1);
}

inline int clamp(int v, int limit)
{
    return v < -limit ? -limit : v > limit ? limit : v;
}

// The made stream's tables: DC sizes 0 to 15 in 5 bits each; for blocks of
// DC alone an end of block of 1 bit; for whole blocks every run and size
// (and the end of block and the run of 16) in 8 bits, code = index.
constexpr int DC_SIZES = 16;
constexpr int AC_SYMBOLS = 2 + 16 * 15;

inline int ac_code(int run, int size)
{
    return 2 + run * 15 + size - 1;
}

void make_header(State &s)
{
    put_word(s, 0xFFD8);
    bool any_full = false;
    for (int i = 0; i < s.ncomp; i++) {
        const Comp &c = s.comp[i];
        any_full |= c.full;
        put_word(s, 0xFFDB);
        put_word(s, 3 + 64 * (1 + c.wide));
        put_byte(s, c.wide << 4 | i);
        for (UINT16 v : c.quant)
            c.wide ? put_word(s, v) : put_byte(s, v);
    }
    put_word(s, 0xFFC1);  // sequential, so 16-bit tables are in order too
    put_word(s, 8 + 3 * s.ncomp);
    put_byte(s, 8);
    put_word(s, s.height);
    put_word(s, s.width);
    put_byte(s, s.ncomp);
    for (int i = 0; i < s.ncomp; i++) {
        put_byte(s, s.comp[i].id);
        put_byte(s, s.comp[i].h << 4 | s.comp[i].v);
        put_byte(s, i);
    }
    put_word(s, 0xFFC4);
    put_word(s, 2 + (17 + DC_SIZES) + (17 + 1) + (any_full ? 17 + AC_SYMBOLS : 0));
    put_byte(s, 0x00);
    for (int l = 1; l <= 16; l++)
        put_byte(s, l == 5 ? DC_SIZES : 0);
    for (int v = 0; v < DC_SIZES; v++)
        put_byte(s, v);
    put_byte(s, 0x10);
    for (int l = 1; l <= 16; l++)
        put_byte(s, l == 1);
    put_byte(s, 0x00);
    if (any_full) {
        put_byte(s, 0x11);
        for (int l = 1; l <= 16; l++)
            put_byte(s, l == 8 ? AC_SYMBOLS : 0);
        put_byte(s, 0x00);
        put_byte(s, 0xF0);
        for (int run = 0; run < 16; run++)
            for (int size = 1; size <= 15; size++)
                put_byte(s, run << 4 | size);
    }
    put_word(s, 0xFFDA);
    put_word(s, 6 + 2 * s.ncomp);
    put_byte(s, s.ncomp);
    for (int i = 0; i < s.ncomp; i++) {
        put_byte(s, s.comp[i].id);
        put_byte(s, s.comp[i].full);
    }
    put_byte(s, 0);
    put_byte(s, 63);
    put_byte(s, 0);
    for (int i = 0; i < s.ncomp; i++)
        s.comp[i].pred = 0;
}

// A block as a sequential file codes it, the component's block at; b
// none: a padding block, the DC of the last.
void make_block(State &s, Comp &c, const JCOEF *b, size_t at)
{
    int dc = b ? clamp(b[0], DC_MAX) : int(int32_t(c.pred));
    int diff = dc - int(int32_t(c.pred)), size = size_of(diff);
    c.pred = uint32_t(dc);
    put(s, uint32_t(size) << size | tail(diff, size), 5 + size);
    if (!c.full) {
        put(s, 0, 1);
        return;
    }
    int last = 0;  // the zigzag index of the last term sent
    const uint32_t *nonzero = b ? c.nonzero + at * MASK_WORDS : nullptr;
    for (int w = 0; b && w < MASK_WORDS; w++)
        for (uint32_t left = nonzero[w] & c.sent->w[w]; left; left &= left - 1) {
            int k = w * 32 + __builtin_ctz(left), v = b[c.slot[k]];
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                put(s, 1, 8);
            v = clamp(v, AC_MAX);
            size = size_of(v);
            put(s, uint32_t(ac_code(run, size)) << size | tail(v, size), 8 + size);
            last = k;
        }
    if (last < 63)
        put(s, 0, 8);
}

void make_mcu(State &s, size_t m)
{
    if (s.ncomp == 1) {
        make_block(s, s.comp[0], terms_at(s.comp[0], m), m);
        return;
    }
    size_t mcus_x = size_t((s.width + 8 * s.max_h - 1) / (8 * s.max_h));
    size_t mx = m % mcus_x, my = m / mcus_x;
    for (int i = 0; i < s.ncomp; i++) {
        Comp &c = s.comp[i];
        for (int y = 0; y < c.v; y++)
            for (int x = 0; x < c.h; x++) {
                size_t bx = mx * size_t(c.h) + size_t(x), by = my * size_t(c.v) + size_t(y);
                size_t at = by * size_t(c.wb) + bx;
                bool own = bx < size_t(c.wb) && by < size_t(c.hb);
                make_block(s, c, own ? terms_at(c, at) : nullptr, at);
            }
    }
}

void init_made(j_decompress_ptr) {}
void term_made(j_decompress_ptr) {}

boolean fill_made(j_decompress_ptr c)
{
    State &s = *reinterpret_cast<State *>(c->src);
    s.out_n = 0;
    if (!s.begun) {
        make_header(s);
        s.begun = true;
    }
    while (s.mcu < s.mcus && s.out_n + MCU_ROOM <= MADE_CHUNK)
        make_mcu(s, s.mcu++);
    if (s.mcu == s.mcus && !s.ended && s.out_n + MCU_ROOM <= MADE_CHUNK) {
        put_stuffed(s, 0);
        if (s.wn)
            put(s, (1u << (8 - s.wn)) - 1, 8 - s.wn);
        put_stuffed(s, 0);
        put_word(s, 0xFFD9);
        s.ended = true;
    } else if (s.ended) {
        put_word(s, 0xFFD9);  // asked for more past the end
    }
    s.pub.next_input_byte = s.out;
    s.pub.bytes_in_buffer = s.out_n;
    return TRUE;
}

void skip_made(j_decompress_ptr c, long n)
{
    while (n > 0 && size_t(n) > c->src->bytes_in_buffer) {
        n -= long(c->src->bytes_in_buffer);
        fill_made(c);
    }
    if (n > 0) {
        c->src->next_input_byte += n;
        c->src->bytes_in_buffer -= size_t(n);
    }
}

// How far the component's IDCT scales its blocks up at the output's scale.
int scaled_up(const jpeg_component_info &comp, unsigned denom)
{
    return comp.DCT_scaled_size * int(denom) / DCTSIZE;
}

// The terms a block of the component keeps: at 1/8 its IDCT reads DC
// alone, or 25 terms (2x2), or all; at 1/4 the first terms, scaled up
// twice or not (4:2:0's chroma, the luma), else all.
int terms_kept(const jpeg_component_info &comp, unsigned denom)
{
    int up = scaled_up(comp, denom);
    if (denom == 4)
        return up <= 2 ? 1 + N_BAND : 64;
    return up == 1 ? 1 : up == 2 ? 1 + N_2X2 : 64;
}

// Under AddressSanitizer a block's worth past the blocks held is poisoned,
// so that a read past the last one is seen.
#ifdef DCSCAN_ASAN
constexpr size_t GUARD = 64 * sizeof(JCOEF);
#else
constexpr size_t GUARD = 0;
#endif

// The terms, and the words of which are nonzero, the component's blocks keep.
uint64_t held_bytes(const jpeg_component_info &comp, unsigned denom, bool words)
{
    uint64_t blocks = uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
    int terms = terms_kept(comp, denom);
    if (words)
        return terms > 1 ? blocks * MASK_WORDS * sizeof(uint32_t) + GUARD : 0;
    return blocks * uint64_t(terms) * sizeof(JCOEF) + GUARD;
}

// Zeroed, from the pool.
void *held(j_common_ptr common, size_t bytes)
{
    void *p = common->mem->alloc_large(common, JPOOL_PERMANENT, bytes ? bytes : 1);
    memset(p, 0, bytes - GUARD);
#ifdef DCSCAN_ASAN
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(p) + bytes - GUARD, GUARD);
#endif
    return p;
}

}  // namespace

size_t dcscan_bytes(const jpeg_decompress_struct &c)
{
    if (!c.progressive_mode || c.arith_code || c.data_precision != 8 || c.scale_num != 1 ||
        (c.scale_denom != 8 && c.scale_denom != 4))
        return 0;
    if (c.num_components < 1 || c.num_components > MAX_COMPS)
        return 0;
    // At 1/4 only the luma may go unscaled, its chroma scaled up twice
    // (4:2:0): chroma unscaled would lose its later scans with the luma's.
    for (int i = 1; c.scale_denom == 4 && i < c.num_components; i++)
        if (scaled_up(c.comp_info[i], 4) != 2 || scaled_up(c.comp_info[0], 4) != 1)
            return 0;
    int blocks = 0;
    uint64_t bytes = sizeof(State) + READ_CHUNK + MADE_CHUNK;
    for (int i = 0; i < c.num_components; i++) {
        blocks += c.comp_info[i].h_samp_factor * c.comp_info[i].v_samp_factor;
        bytes += held_bytes(c.comp_info[i], c.scale_denom, false) + held_bytes(c.comp_info[i], c.scale_denom, true);
    }
    if (c.num_components > 1 && blocks > MAX_BLOCKS_IN_MCU)
        return 0;
    return bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

bool dcscan_take_over(jpeg_decompress_struct &c, FILE *fp, off_t start)
{
    if (!dcscan_bytes(c))
        return false;
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&c);
    State &s = *static_cast<State *>(c.mem->alloc_small(common, JPOOL_PERMANENT, sizeof(State)));
    memset(&s, 0, sizeof s);
    s.fp = fp;
    s.width = int(c.image_width);
    s.height = int(c.image_height);
    s.ncomp = c.num_components;
    s.max_h = c.max_h_samp_factor;
    s.max_v = c.max_v_samp_factor;
    for (int i = 0; i < s.ncomp; i++) {
        const jpeg_component_info &from = c.comp_info[i];
        Comp &to = s.comp[i];
        to.id = from.component_id;
        to.h = from.h_samp_factor;
        to.v = from.v_samp_factor;
        to.table = from.quant_tbl_no;
        to.wb = int(from.width_in_blocks);
        to.hb = int(from.height_in_blocks);
        to.per_block = terms_kept(from, c.scale_denom);
        to.full = to.per_block > 1;
        bool band = to.per_block == 1 + N_BAND, two = to.per_block == 1 + N_2X2;
        to.low_scans = band && scaled_up(from, c.scale_denom) == 1;
        to.sent = band ? &SENT_BAND : two ? &SENT_2X2 : &SENT_ALL;
        to.slot = band ? SLOTS_BAND.at : two ? SLOTS_2X2.at : SLOTS_ALL.at;
        uint64_t terms = held_bytes(from, c.scale_denom, false), words = held_bytes(from, c.scale_denom, true);
        if (terms > SIZE_MAX / 2 || words > SIZE_MAX / 2)
            return false;
        to.coef = static_cast<JCOEF *>(held(common, size_t(terms)));
        to.nonzero = words ? static_cast<uint32_t *>(held(common, size_t(words))) : nullptr;
    }
    s.in = static_cast<UINT8 *>(c.mem->alloc_large(common, JPOOL_PERMANENT, READ_CHUNK));
    s.out = static_cast<JOCTET *>(c.mem->alloc_large(common, JPOOL_PERMANENT, MADE_CHUNK));
    // What the caller chose, and what the file's markers said of its colours.
    J_COLOR_SPACE stored = c.jpeg_color_space, wanted = c.out_color_space;
    J_DITHER_MODE dither = c.dither_mode;
    unsigned num = c.scale_num, denom = c.scale_denom;
    boolean adobe = c.saw_Adobe_marker;
    UINT8 transform = c.Adobe_transform;
    JDIMENSION out_w = c.output_width, out_h = c.output_height;
    jpeg_abort_decompress(&c);
    clearerr(fp);
    if (start < 0 || fseeko(fp, start, SEEK_SET) || !read_file(s))
        return false;
    s.mcus = s.ncomp == 1 ? size_t(s.comp[0].wb) * size_t(s.comp[0].hb)
                          : size_t((s.width + 8 * s.max_h - 1) / (8 * s.max_h)) *
                                size_t((s.height + 8 * s.max_v - 1) / (8 * s.max_v));
    for (int i = 0; i < s.ncomp; i++)
        if (!s.comp[i].latched)
            memset(s.comp[i].quant, 0, sizeof s.comp[i].quant);  // never in a scan: its blocks stay 0
    s.pub.init_source = init_made;
    s.pub.fill_input_buffer = fill_made;
    s.pub.skip_input_data = skip_made;
    s.pub.resync_to_restart = jpeg_resync_to_restart;
    s.pub.term_source = term_made;
    c.src = &s.pub;
    jpeg_read_header(&c, TRUE);
    c.jpeg_color_space = stored;
    c.out_color_space = wanted;
    c.dither_mode = dither;
    c.scale_num = num;
    c.scale_denom = denom;
    c.saw_Adobe_marker = adobe;
    c.Adobe_transform = transform;
    jpeg_calc_output_dimensions(&c);
    return c.output_width == out_w && c.output_height == out_h;
}

bool dcscan_cut_short(const jpeg_decompress_struct &c, bool *at_top)
{
    const State &s = *reinterpret_cast<const State *>(c.src);
    *at_top = s.cut_short && !s.row_in;
    return s.cut_short;
}
