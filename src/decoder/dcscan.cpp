// Reading a progressive JPEG's scans for its 1/8 picture, and the one-scan
// stream libjpeg then decodes (see dcscan.h).
#include "decoder/dcscan.h"

#include <climits>
#include <cstdint>
#include <cstring>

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
constexpr int END_OF_FILE = -1;

// Zigzag to natural order, with libjpeg's guard entries for runs that
// overshoot in a damaged file.
const int NATURAL[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};

// The AC terms (in zigzag order) the made stream carries for a block kept
// whole: libjpeg's 2x2 IDCT, which scales a 4:2:0 picture's chroma at 1/8,
// reads rows and columns 0, 1, 3, 5 and 7 alone (its C, SSE2 and NEON code
// alike); any other scaled IDCT gets them all.
const UINT8 TERMS_2X2[] = {1, 2, 4, 6, 9, 11, 13, 15, 20, 22, 24, 26, 28, 35, 36, 38, 40, 42, 49, 51, 53, 58, 60, 63};
const UINT8 TERMS_ALL[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                           43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

struct Comp {
    int id, h, v, table;  // as the frame gives them
    int wb, hb;           // its own blocks
    bool full;            // its IDCT at 1/8 reads more than DC: all 64 terms kept
    const UINT8 *sent;    // of which the made stream carries these
    int nsent;
    JCOEF *coef;          // wb x hb blocks of 64 terms, or of DC alone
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
    const UINT8 *vals;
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
    bool in_done;
    bool cut;  // ended inside a marker segment
    // The frame.
    int width, height, ncomp, max_h, max_v;
    Comp comp[MAX_COMPS];
    HuffSpec dc[4], ac[4];
    QuantSpec quant[4];
    unsigned restart_interval;
    // Entropy-coded data: bits from the left of acc.
    uint64_t acc;
    int nbits, fake;  // bits held, of which the last fake were made up past the data
    int marker;       // met while reading a scan's data; 0 none
    bool starved;     // the data ran out before this restart interval did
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

bool refill(State &s)
{
    if (s.in_done)
        return false;
    s.in_pos = 0;
    s.in_end = fread(s.in, 1, READ_CHUNK, s.fp);
    s.in_done = s.in_end == 0;
    return !s.in_done;
}

inline int next_byte(State &s)
{
    if (s.in_pos == s.in_end && !refill(s))
        return END_OF_FILE;
    return s.in[s.in_pos++];
}

// In a marker segment: a file ending there reads as zeros and is cut.
int get8(State &s)
{
    int b = next_byte(s);
    if (b < 0) {
        s.cut = true;
        return 0;
    }
    return b;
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
            if (s.in_pos == s.in_end && !refill(s))
                return END_OF_FILE;
            const void *ff = memchr(s.in + s.in_pos, 0xFF, s.in_end - s.in_pos);
            if (ff) {
                s.in_pos = size_t(static_cast<const UINT8 *>(ff) - s.in) + 1;
                break;
            }
            s.in_pos = s.in_end;
        }
        int m;
        do
            m = next_byte(s);
        while (m == 0xFF);
        if (m < 0)
            return END_OF_FILE;
        if (m != 0 && (restarts || m < 0xD0 || m > 0xD7))
            return m;
    }
}

bool skip_segment(State &s)
{
    int n = get16(s) - 2;
    if (n < 0)
        return false;
    while (n > 0 && !s.cut) {
        if (s.in_pos == s.in_end && !refill(s)) {
            s.cut = true;
            break;
        }
        size_t step = s.in_end - s.in_pos < size_t(n) ? s.in_end - s.in_pos : size_t(n);
        s.in_pos += step;
        n -= int(step);
    }
    return true;
}

bool read_dht(State &s)
{
    int n = get16(s) - 2;
    while (n > 0 && !s.cut) {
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
    return n == 0 || s.cut;
}

bool read_dqt(State &s)
{
    int n = get16(s) - 2;
    while (n > 0 && !s.cut) {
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
    return n == 0 || s.cut;
}

// ---- entropy-coded data ----

// As libjpeg does: a marker or the file's end gives zeros from there on.
void fill(State &s)
{
    while (s.nbits <= 56) {
        int b = 0;
        if (!s.marker) {
            b = next_byte(s);
            if (b == 0xFF) {
                int m;
                do
                    m = next_byte(s);
                while (m == 0xFF);
                if (m != 0) {
                    s.marker = m;
                    b = 0;
                }
            } else if (b < 0) {
                s.marker = END_OF_FILE;
                b = 0;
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
    if (s.nbits < 16)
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
    s.acc <<= 16;  // no such code: libjpeg takes it as 0
    s.nbits -= 16;
    return 0;
}

// As libjpeg builds it, with its checks: a table whose codes overflow, or a
// DC table with a size above 15, fails.
bool derive(const HuffSpec &t, bool dc, Huff &d)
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
    d.vals = t.vals;
    return true;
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

void ac_first(State &s, const Scan &sc, const Huff &t, JCOEF *b)
{
    if (s.eobrun) {
        s.eobrun--;
        return;
    }
    for (int k = sc.ss; k <= sc.se; k++) {
        int sym = decode(s, t), r = sym >> 4, size = sym & 15;
        if (size) {
            k += r;
            b[NATURAL[k]] = JCOEF(uint32_t(get_value(s, size)) << sc.al);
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

// A correction bit for a term already nonzero.
inline void refine_term(State &s, JCOEF *term, int p1)
{
    if (get_bits(s, 1) && (*term & p1) == 0)
        *term = JCOEF(*term >= 0 ? *term + p1 : *term - p1);
}

void ac_refine(State &s, const Scan &sc, const Huff &t, JCOEF *b)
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
                JCOEF *term = b + NATURAL[k];
                if (*term)
                    refine_term(s, term, p1);
                else if (--r < 0)
                    break;
                k++;
            } while (k <= sc.se);
            if (value)
                b[NATURAL[k]] = JCOEF(value);
        }
    }
    if (s.eobrun) {
        for (; k <= sc.se; k++)
            if (b[NATURAL[k]])
                refine_term(s, b + NATURAL[k], p1);
        s.eobrun--;
    }
}

void restart(State &s, const Scan &sc)
{
    s.acc = 0;
    s.nbits = s.fake = 0;
    if (!s.marker)
        s.marker = find_marker(s, true);
    s.starved = !(s.marker >= 0xD0 && s.marker <= 0xD7);
    if (!s.starved)
        s.marker = 0;
    for (int i = 0; i < sc.ns; i++)
        s.comp[sc.ci[i]].pred = 0;
    s.eobrun = 0;
}

// One block of the scan; where the data has run out it stays as it is, as
// libjpeg leaves it.
void scan_block(State &s, const Scan &sc, int i, JCOEF *b)
{
    if (s.starved)
        return;
    Comp &c = s.comp[sc.ci[i]];
    if (sc.ss == 0 && sc.ah == 0)
        dc_first(s, sc.table[i], c, sc.al, b);
    else if (sc.ss == 0)
        dc_refine(s, sc.al, b);
    else if (sc.ah == 0)
        ac_first(s, sc, sc.table[i], b);
    else
        ac_refine(s, sc, sc.table[i], b);
    if (s.marker && s.nbits < s.fake)
        s.starved = true;
}

int read_scan(State &s, const Scan &sc)
{
    s.acc = 0;
    s.nbits = s.fake = 0;
    s.marker = 0;
    s.starved = false;
    s.eobrun = 0;
    for (int i = 0; i < sc.ns; i++)
        s.comp[sc.ci[i]].pred = 0;
    JCOEF padding[64];  // blocks of an MCU past the component's own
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
        if (sc.ns == 1) {
            Comp &c = s.comp[sc.ci[0]];
            scan_block(s, sc, 0, c.coef + m * (c.full ? 64 : 1));
            if (m + 1 == mcus_x && !s.starved)
                s.row_in = true;
            continue;
        }
        size_t mx = m % mcus_x, my = m / mcus_x;
        for (int i = 0; i < sc.ns; i++) {
            Comp &c = s.comp[sc.ci[i]];
            for (int y = 0; y < c.v; y++)
                for (int x = 0; x < c.h; x++) {
                    size_t bx = mx * size_t(c.h) + size_t(x), by = my * size_t(c.v) + size_t(y);
                    bool own = bx < size_t(c.wb) && by < size_t(c.hb);
                    scan_block(s, sc, i, own ? c.coef + (by * size_t(c.wb) + bx) * (c.full ? 64 : 1) : padding);
                }
        }
        if (m + 1 == mcus_x && !s.starved)
            s.row_in = true;
    }
    int m = s.marker;
    while (m == 0 || (m >= 0xD0 && m <= 0xD7))
        m = find_marker(s, false);
    return m;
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
        if (sc.ci[i] < 0 || (tables[i] & 15) > 3 || tables[i] >> 4 > 3)
            return 0;
        blocks += s.comp[sc.ci[i]].h * s.comp[sc.ci[i]].v;
    }
    sc.ss = get8(s);
    sc.se = get8(s);
    int a = get8(s);
    sc.ah = a >> 4;
    sc.al = a & 15;
    if (s.cut)
        return END_OF_FILE;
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
    if (!dc && !s.comp[sc.ci[0]].full)
        return find_marker(s, false);
    for (int i = 0; i < sc.ns; i++)
        if ((dc && sc.ah == 0 && !derive(s.dc[tables[i] >> 4], true, sc.table[i])) ||
            (!dc && !derive(s.ac[tables[i] & 15], false, sc.table[i])))
            return 0;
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
        if (s.cut || m == END_OF_FILE || m == 0xD9) {
            s.cut_short = s.cut || m != 0xD9;
            return true;
        }
        bool ok = true;
        int next = 0;
        if (m == 0xC2 && !frame)
            ok = frame = skip_segment(s);  // the frame libjpeg has read
        else if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8) || m == 0xD8)
            return false;  // another frame, arithmetic coding, a second start
        else if (m == 0xC4)
            ok = read_dht(s);
        else if (m == 0xDB)
            ok = read_dqt(s);
        else if (m == 0xDD) {
            ok = get16(s) == 4;
            s.restart_interval = unsigned(get16(s));
        } else if (m == 0xDA) {
            if (!frame || !(next = read_sos(s)))
                return false;
        } else if (m < 0xD0 || m > 0xD7)
            ok = skip_segment(s);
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

// A block as a sequential file codes it; none: a padding block, the DC of
// the last.
void make_block(State &s, Comp &c, const JCOEF *b)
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
    for (int i = 0; b && i < c.nsent; i++) {
        int k = c.sent[i], v = b[NATURAL[k]];
        if (!v)
            continue;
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
        make_block(s, s.comp[0], s.comp[0].coef + m * (s.comp[0].full ? 64 : 1));
        return;
    }
    size_t mcus_x = size_t((s.width + 8 * s.max_h - 1) / (8 * s.max_h));
    size_t mx = m % mcus_x, my = m / mcus_x;
    for (int i = 0; i < s.ncomp; i++) {
        Comp &c = s.comp[i];
        for (int y = 0; y < c.v; y++)
            for (int x = 0; x < c.h; x++) {
                size_t bx = mx * size_t(c.h) + size_t(x), by = my * size_t(c.v) + size_t(y);
                bool own = bx < size_t(c.wb) && by < size_t(c.hb);
                make_block(s, c, own ? c.coef + (by * size_t(c.wb) + bx) * (c.full ? 64 : 1) : nullptr);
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

uint64_t terms_of(const jpeg_component_info &comp)
{
    return uint64_t(comp.width_in_blocks) * comp.height_in_blocks * (comp.DCT_scaled_size > 1 ? 64 : 1);
}

}  // namespace

size_t dcscan_bytes(const jpeg_decompress_struct &c)
{
    if (!c.progressive_mode || c.arith_code || c.data_precision != 8 || c.scale_num != 1 || c.scale_denom != 8)
        return 0;
    if (c.num_components < 1 || c.num_components > MAX_COMPS)
        return 0;
    int blocks = 0;
    uint64_t bytes = sizeof(State) + READ_CHUNK + MADE_CHUNK;
    for (int i = 0; i < c.num_components; i++) {
        blocks += c.comp_info[i].h_samp_factor * c.comp_info[i].v_samp_factor;
        bytes += terms_of(c.comp_info[i]) * sizeof(JCOEF);
    }
    if (c.num_components > 1 && blocks > MAX_BLOCKS_IN_MCU)
        return 0;
    return bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

bool dcscan_take_over(jpeg_decompress_struct &c, FILE *fp)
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
        to.full = from.DCT_scaled_size > 1;
        bool two = from.DCT_scaled_size == 2;
        to.sent = two ? TERMS_2X2 : TERMS_ALL;
        to.nsent = two ? int(sizeof TERMS_2X2) : int(sizeof TERMS_ALL);
        uint64_t wide_bytes = terms_of(from) * sizeof(JCOEF);
        if (wide_bytes > SIZE_MAX / 2)
            return false;
        size_t bytes = size_t(wide_bytes);
        to.coef = static_cast<JCOEF *>(c.mem->alloc_large(common, JPOOL_PERMANENT, bytes ? bytes : 1));
        memset(to.coef, 0, bytes);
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
    if (fseek(fp, 0, SEEK_SET) || !read_file(s))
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
