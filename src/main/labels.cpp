// The three labels over the picture (name with position, status, size with
// zoom) and the about banner. Labels are drawn only in redraws; an idle
// frame reads the clock once per label with a timed display pending.
#include "main/labels.h"

#include <cstdio>
#include <cstring>

#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/prefit.h"
#include "main/prefs.h"

char label_text[3][LABEL_TEXT_SIZE];
Uint32 label_flags[3] = {LABEL_IN_MENU, 0, LABEL_IN_MENU};
Uint32 label_expiry[3];
char status_reason[LABEL_TEXT_SIZE];
const char version_text[] = "Glintbox v0.10";
// Reads "made for handhelds" on screen.
const char credit_text[19] = "sdlehdnah rof edam";
Uint32 banner_phase = 0;

namespace {

constexpr int LABEL_SHOWN_CHARS = 39;  // the longest right-hand label starts at x = 6
constexpr int LABEL_MARGIN = 2;
constexpr int TEXT_ROW = 10;           // bottom labels sit this far above the bottom edge
constexpr int LINE_STEP = 10;          // an outlined line of text, and the next

struct LabelPlace {
    bool right;   // right-aligned, else at the left edge
    bool bottom;  // bottom row, else top row
};
constexpr LabelPlace label_places[3] = {
    {true, false},   // name
    {false, true},   // status
    {true, true},    // zoom
};

constexpr Uint16 banner_colours[3] = {0x001A, 0x0340, 0xD000};  // blue, green, red
constexpr int CREDIT_CHARS = 18;
constexpr int CREDIT_RIGHT_MARGIN = 12;   // stored character 0 at screen_w - 12

bool name_of_look = false;  // the name label is a first look's

bool unsaveable_due = false;     // label_unsaveable's line is to be shown
Uint32 unsaveable_expiry = 0;    // ticks; 0 until it is first drawn

bool label_due(int i)
{
    Uint32 mask = LABEL_ALWAYS | LABEL_TIMED;
    if (menu_open)
        mask |= LABEL_IN_MENU;
    return (label_flags[i] & mask) || label_expiry[i];
}

void draw_line(int i, const char *text, int y)
{
    const char *s = shorten(text, LABEL_SHOWN_CHARS);
    int n = text_cells(s);
    int x = label_places[i].right ? screen_w - 8 * n - LABEL_MARGIN : LABEL_MARGIN;
    text8x8_outline(screen, x, y, s, COLOUR_WHITE, COLOUR_BLACK);
}

// The status label's reason goes under it, on the bottom row.
void draw_label(int i)
{
    int y = label_places[i].bottom ? screen_h - TEXT_ROW : LABEL_MARGIN;
    if (i == STATUS_LABEL && status_reason[0]) {
        draw_line(i, status_reason, y);
        y -= LINE_STEP;
    }
    draw_line(i, label_text[i], y);
}

// What the loader found wrong with the file shown, or with the one that
// could not be; nothing for a picture that shows whole.
constexpr const char *fault_words[] = {
    "",                        // FAULT_NONE
    "Not a picture",           // FAULT_NOT_A_PICTURE
    "Damaged picture",         // FAULT_DAMAGED
    "Too big for the memory",  // FAULT_TOO_BIG, when what it takes is not known
    "Took too long",           // FAULT_TOO_SLOW
    "Cannot read this file",   // FAULT_UNREADABLE
    "Not supported",           // FAULT_NOT_SUPPORTED
    "Picture incomplete",      // FAULT_INCOMPLETE
    "No shared memory for pictures",  // FAULT_NO_SHARED_MEMORY
};

}  // namespace

const char *fault_words_for(Uint8 fault)
{
    return fault < sizeof fault_words / sizeof *fault_words ? fault_words[fault] : "";
}

namespace {

void set_status(const char *text)
{
    snprintf(label_text[STATUS_LABEL], LABEL_TEXT_SIZE, "%s", text);
    label_flags[STATUS_LABEL] |= LABEL_ALWAYS;
}

// MB as GLINTBOX_MEMORY_MB counts them, rounded up: it takes no less.
void set_reason(Uint8 fault, Uint64 takes)
{
    const unsigned long long mb = (takes >> 20) + ((takes & 0xFFFFF) != 0);
    if (fault == FAULT_TOO_BIG && mb)
        snprintf(status_reason, LABEL_TEXT_SIZE, "Too big for the memory (needs %llu MB)", mb);
    else if (fault != FAULT_INCOMPLETE)
        snprintf(status_reason, LABEL_TEXT_SIZE, "%s", fault_words_for(fault));
    else
        status_reason[0] = 0;
}

void arm_timed(int i)
{
    label_flags[i] |= LABEL_TIMED;
    label_expiry[i] = 0;
}

// "name i/n". A name too long for the label keeps its first 7 characters and
// the end of the text with the position, which is all the display shows of
// a long label anyway; it is never cut inside a character. The name is only
// ever data, never a format.
void set_name_label()
{
    char tail[32];
    snprintf(tail, sizeof tail, " %d/%d", file_index - file_min + 1, file_max - file_min);
    const char *name = file_list[file_index];
    const size_t name_len = strlen(name);
    const size_t tail_len = strlen(tail);
    const size_t room = LABEL_TEXT_SIZE - 1 - tail_len;  // for the name, at least 147 bytes
    char *label = label_text[NAME_LABEL];
    if (name_len <= room) {
        memcpy(label, name, name_len);
        label += name_len;
    } else {
        // The first 7, "...", and as much of the end as fits.
        const char *head_end = name;
        for (int i = 0; i < 7 && *head_end; i++)
            head_end = text_cell(head_end).next;
        const size_t head = size_t(head_end - name);
        const char *end = head_end;
        while (*end && size_t(name + name_len - end) > room - head - 3)
            end = text_cell(end).next;
        memcpy(label, name, head);
        memcpy(label + head, "...", 3);
        memcpy(label + head + 3, end, size_t(name + name_len - end));
        label += head + 3 + size_t(name + name_len - end);
    }
    memcpy(label, tail, tail_len + 1);
}

}  // namespace

ScreenChange expire_labels()
{
    ScreenChange change = UNCHANGED;
    if (unsaveable_due && unsaveable_expiry && unsaveable_expiry < SDL_GetTicks()) {
        unsaveable_due = false;
        change = CHANGED;
    }
    for (int i = 0; i < 3; i++) {
        if (!(label_flags[i] & LABEL_TIMED))
            continue;
        Uint32 now = SDL_GetTicks();
        if (label_expiry[i] && label_expiry[i] < now) {
            label_flags[i] &= ~LABEL_TIMED;
            label_expiry[i] = 0;
            change = CHANGED;
        }
    }
    return change;
}

void label_unsaveable()
{
    unsaveable_due = true;
    unsaveable_expiry = 0;
}

// Over the bottom row, and over the status label's reason where it has one.
static void draw_unsaveable()
{
    int y = screen_h - TEXT_ROW - LINE_STEP;
    if (label_due(STATUS_LABEL) && status_reason[0])
        y -= LINE_STEP;
    text8x8_outline(screen, LABEL_MARGIN, y, prefs_unsaveable_words, COLOUR_WHITE, COLOUR_BLACK);
    if (!unsaveable_expiry)
        unsaveable_expiry = SDL_GetTicks() + UNSAVEABLE_NOTE_MS;
}

void draw_labels()
{
    if (unsaveable_due)
        draw_unsaveable();
    for (int i = 0; i < 3; i++) {
        if (label_due(i))
            draw_label(i);
        // The second starts with the first redraw that shows the label.
        if ((label_flags[i] & LABEL_TIMED) && !label_expiry[i])
            label_expiry[i] = SDL_GetTicks() + LABEL_TIMED_MS;
    }
}

void label_new_image()
{
    status_reason[0] = '\0';
    if (!file_index && !image) {
        // A folder without pictures: the note in the middle says so.
        label_text[NAME_LABEL][0] = label_text[ZOOM_LABEL][0] = '\0';
        label_flags[NAME_LABEL] &= ~LABEL_ALWAYS;
        label_flags[STATUS_LABEL] &= ~LABEL_ALWAYS;
        return;
    }
    // A first look at the picture being decoded is labelled as the picture
    // will be; once it goes without the picture, so does its name.
    bool look = !image_ready && prefit_look(nullptr);
    if (image_ready || look) {
        set_name_label();
        arm_timed(NAME_LABEL);
        label_flags[STATUS_LABEL] &= ~LABEL_ALWAYS;
    } else if (name_of_look) {
        label_flags[NAME_LABEL] &= ~LABEL_TIMED;
        label_expiry[NAME_LABEL] = 0;
    }
    name_of_look = look;
    if (load_busy)
        set_status("Loading...");
    if (image_ready && !image) {
        label_flags[NAME_LABEL] |= LABEL_ALWAYS;
        set_status("Nothing to display!");
        set_reason(image_fault, image_takes);
        label_text[ZOOM_LABEL][0] = '\0';
    } else {
        label_flags[NAME_LABEL] &= ~LABEL_ALWAYS;
    }
    // Said for as long as the picture shows, as a failure is.
    if (image_ready && image && image_fault == FAULT_INCOMPLETE && !load_busy)
        set_status(fault_words[FAULT_INCOMPLETE]);
}

void label_zoom(int w, int h, Uint32 zoom)
{
    // 100 * zoom fits 32 bits at ZOOM_MAX; the float keeps the label's rounding.
    float percent = float(100u * zoom) * (1.0f / 65536.0f);
    const char *format = zoom > ZOOM_LABEL_DECIMALS_BELOW ? "%ix%i %.0f%%" : "%ix%i %.1f%%";
    snprintf(label_text[ZOOM_LABEL], LABEL_TEXT_SIZE, format, w, h, double(percent));
    arm_timed(ZOOM_LABEL);
}

void draw_list_note(const char *note)
{
    if (file_index)
        return;  // a picture is current: "Loading..." or "Nothing to display!" says why it is not shown
    // The menu's panel would cover part of it and leave the rest beside it.
    if (!note || menu_open)
        return;
    const int n = text_cells(note);
    text8x8(screen, (screen_w - 8 * n) / 2, (screen_h - 8) / 2, note, COLOUR_WHITE);
}

ScreenChange draw_about_banner()
{
    const int y = screen_h - TEXT_ROW;
    text8x8_outline(screen, 4, y, version_text, COLOUR_WHITE, COLOUR_BLACK);
    banner_phase++;
    // Stored backwards and drawn from the right, so it reads forwards.
    for (int i = 0; i < CREDIT_CHARS; i++) {
        const int g = static_cast<unsigned char>(credit_text[i]);
        const int x = screen_w - 8 * i - CREDIT_RIGHT_MARGIN;
        char8x8(screen, x - 1, y, g, COLOUR_WHITE);
        char8x8(screen, x, y - 1, g, COLOUR_WHITE);
        char8x8(screen, x + 1, y, g, COLOUR_WHITE);
        char8x8(screen, x, y + 1, g, COLOUR_WHITE);
        char8x8(screen, x, y, g, banner_colours[(Uint32(i) + banner_phase) % 3]);
    }
    // Keeps the colours stepping while the combination is held.
    return {true, BANNER_FRAME_MS, false};
}
