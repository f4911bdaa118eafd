#include "main/keymap.h"
#include "main/selector.h"

#include <libgen.h>
#include <climits>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/grid.h"
#include "main/input.h"
#include "main/labels.h"
#include "main/loader.h"
#include "main/prefs.h"
#include "main/thumbs.h"
#include "profile/profile.h"

int selector_cursor = 0;
int last_index[SELECTOR_DEPTH];
int last_index_pos = 0;
char start_note[NOTE_CHARS * CELL_BYTES_MAX + 1] = "";
bool start_unsaveable_note = false;

// The layout: the folder at the top, the entries in rows below it with the
// cursor's entry on the eleventh row, marked, and the line about the list
// at the bottom.
constexpr int MARK_X = 4;                  // the folder, the cursor's ">" and the note
constexpr int TITLE_Y = 10;
constexpr int TITLE_CHARS = NOTE_CHARS;
constexpr int NAME_X = 12;
constexpr int NAME_CHARS = 38;
constexpr int FIRST_ROW_Y = 25;
constexpr int ROW_STEP = 10;
constexpr int ROWS_ABOVE_CURSOR = 10;
constexpr int ROWS_CLEAR_OF_BOTTOM = 25;   // a row starts more than this above the bottom edge
// The note's top this far above the bottom edge, clear of the last row's
// descenders.
constexpr int NOTE_ABOVE_BOTTOM = 18;
constexpr int PAGE_ENTRIES = 10;           // what the page commands move
// Under the grid: the notes, then a line for the reason a picture will not
// show, then the cursor's name and place at the bottom.
constexpr int GRID_CURSOR_LINES = 2;

// The grid's page that thumbs_want was last told of; none (-1) after the
// list was read anew or the selector opened.
static int wanted_first = -1;

// Where the cursor was when the selector last closed, in which face, and
// the current picture then: a switch of the face in the menu brings the
// selector back on that entry.
static int cursor_left = -1;
static int index_left = 0;
static Uint8 face_left = 0;

// The loader waits for display_lock while it holds list_lock, so the main
// thread must never wait for list_lock while it holds display_lock: it lets
// display_lock go for the wait. True when the loader installed a picture
// meanwhile: the frame takes that news at once, so the rest of this frame
// never draws the new picture with the old one's geometry.
static bool take_list_lock()
{
    // The loader gives up a decode under way rather than make us wait for it.
    list_wanted = 1;
    if (!display_held) {
        SDL_mutexP(list_lock);
        list_wanted = 0;
        return false;
    }
    Uint32 serial = image_serial;
    unlock_display();
    SDL_mutexP(list_lock);
    list_wanted = 0;
    lock_display();
    return image_serial != serial;
}

ScreenChange file_selector_toggle()
{
    ScreenChange change = CHANGED;
    browser_open = !browser_open;
    if (browser_open) {
        selector_cursor = file_index;
        change.news = take_list_lock();
        if (thumbnails != face_left && file_index == index_left && cursor_left >= 0 && cursor_left < file_max)
            selector_cursor = cursor_left;
        wanted_first = -1;
    } else {
        cursor_left = selector_cursor;
        index_left = file_index;
        face_left = thumbnails;
        SDL_mutexV(list_lock);
    }
    return change;
}

const char *list_note()
{
    static char left_out[40];
    if (dir_entry_count < 0)
        return current_dir && !strcmp(current_dir, default_root) ? "No card found" : "Cannot open this folder";
    if (file_left_out > 0) {
        snprintf(left_out, sizeof left_out, "List full: %d left out", file_left_out);
        return left_out;
    }
    if (file_min != file_max)
        return nullptr;
    return dir_entry_count == 0 ? "Empty folder" : "No pictures here";
}

// The name as given when the whole line fits, else its last part, cut in
// the middle as shorten does if need be: the start and the end (the
// extension) stay. Counted in characters, as the line shows them.
void note_cannot_open(const char *path, const char *reason)
{
    static const char head[] = "Cannot open ";
    const int room = NOTE_CHARS - int(sizeof head - 1) - 2 - text_cells(reason);  // over 10
    char *last = nullptr;
    const char *name = path;
    if (!*path) {
        name = "\"\"";
    } else if (text_cells(path) > room) {
        // The last part, without the slashes after it.
        size_t end = strlen(path);
        while (end > 1 && path[end - 1] == '/')
            end--;
        size_t start = end;
        while (start > 0 && path[start - 1] != '/')
            start--;
        last = strndup(path + start, end - start);
        name = last ? shorten(last, room) : "";
    }
    snprintf(start_note, sizeof start_note, "%s%s: %s", head, name, reason);
    free(last);
}

static void relist()
{
    load_file_list(current_dir, true);
    list_changed = 1;
    thumbs_new_list();
    wanted_first = -1;
}

static void enter_directory(int k)
{
    if (last_index_pos >= SELECTOR_DEPTH)
        return;  // deeper than the way back can be kept: stay here
    size_t need = strlen(current_dir) + strlen(file_list[k]) + 1;
    char *grown = static_cast<char *>(realloc(current_dir, need));
    if (!grown)
        return;  // the directory stays as it was, still listed
    current_dir = grown;
    strcat(current_dir, file_list[k]);
    last_index[last_index_pos++] = k;
    selector_cursor = 0;
    relist();
}

// A relative path ending in "." has no parent by name alone ("./" would
// stay "./"), so such a path is made absolute before going up.
static void resolve_dot_path()
{
    const char *slash = strrchr(current_dir, '/');
    const char *last = slash ? slash + 1 : current_dir;
    if (strcmp(last, ".") && strcmp(last, ".."))
        return;
    char *absolute = realpath(current_dir, nullptr);
    if (!absolute)
        return;
    char *grown = static_cast<char *>(realloc(current_dir, strlen(absolute) + 2));
    if (grown) {
        current_dir = grown;
        strcpy(current_dir, absolute);
    }
    free(absolute);
}

static int find_entry(const char *name)
{
    for (int i = 1; i < file_min; i++)
        if (!strcmp(file_list[i], name))
            return i;
    return 0;
}

static void leave_directory()
{
    // Work on the path without its final "/", which dirname would ignore anyway.
    size_t n = strlen(current_dir);
    if (n > 1 && current_dir[n - 1] == '/')
        current_dir[n - 1] = '\0';
    resolve_dot_path();
    const char *slash = strrchr(current_dir, '/');
    char left[NAME_MAX + 2];
    snprintf(left, sizeof left, "%s/", slash ? slash + 1 : current_dir);
    char *parent = dirname(current_dir);
    if (parent != current_dir)
        memmove(current_dir, parent, strlen(parent) + 1);
    if (strcmp(current_dir, "/"))
        strcat(current_dir, "/");  // fits: the path was at least this long
    int restored = -1;
    if (last_index_pos > 0)
        restored = last_index[--last_index_pos];
    relist();
    // Back on the directory we left: by the saved position while it still
    // holds that name, else by name (the parent may have changed, or we
    // went up past where browsing began).
    if (restored <= 0 || restored >= file_min || strcmp(file_list[restored], left))
        restored = find_entry(left);
    selector_cursor = restored;
}

static ScreenChange pick()
{
    int k = selector_cursor;
    if (k >= file_min) {
        file_index = k;
        file_selector_toggle();
    } else if (k > 0) {
        enter_directory(k);
    } else {
        leave_directory();
    }
    menu_open = 0;
    return CHANGED;
}

// Over the whole list, "../" and folders included, wrapping around the ends.
static int entry_after(int entry, int delta)
{
    return wrap_file_index(entry + delta, false);
}

static ScreenChange move_cursor_to(int entry)
{
    selector_cursor = entry;
    return CURSOR_MOVED;
}

// The lines under the list or the grid, in order: why the named path did
// not open, that the settings will not be saved, the note about the list.
static int selector_notes(const char *notes[3])
{
    int n = 0;
    if (start_note[0])
        notes[n++] = start_note;
    if (start_unsaveable_note)
        notes[n++] = prefs_unsaveable_words;
    if (const char *note = list_note())
        notes[n++] = note;
    return n;
}

static GridLayout grid_now(int notes)
{
    return grid_layout(screen->w, screen->h, notes + GRID_CURSOR_LINES);
}

// Where a move command takes the grid's cursor, -1 for no move.
static int grid_moved_to(Command c)
{
    const char *notes[3];
    const GridLayout g = grid_now(selector_notes(notes));
    int delta = 0;
    switch (c) {
    case CMD_CURSOR_LEFT: delta = -1; break;
    case CMD_CURSOR_RIGHT: delta = +1; break;
    case CMD_CURSOR_UP: delta = -g.columns; break;
    case CMD_CURSOR_DOWN: delta = +g.columns; break;
    case CMD_PAGE_UP: delta = -grid_page_cells(g); break;
    case CMD_PAGE_DOWN: delta = +grid_page_cells(g); break;
    default: return -1;
    }
    return grid_move(selector_cursor, delta, file_max);
}

// The list moves by rows and ten entries at a time, wrapping over the ends.
static ScreenChange move_in_list(Command c)
{
    switch (c) {
    case CMD_PAGE_UP: return move_cursor_to(entry_after(selector_cursor, -PAGE_ENTRIES));
    case CMD_PAGE_DOWN: return move_cursor_to(entry_after(selector_cursor, +PAGE_ENTRIES));
    default: return move_cursor_by_key(MAP_SELECTOR, &selector_cursor, entry_after);
    }
}

static ScreenChange move_in_grid(Command c)
{
    const int to = grid_moved_to(c);
    return to < 0 ? UNCHANGED : move_cursor_to(to);
}

ScreenChange file_selector_input()
{
    ScreenChange change = UNCHANGED;
    // The words about the start have been read once the user acts.
    if ((start_note[0] || start_unsaveable_note) &&
        (pending_key || held[HELD_UP] || held[HELD_RIGHT] || held[HELD_DOWN] || held[HELD_LEFT])) {
        start_note[0] = '\0';
        start_unsaveable_note = false;
        change = CHANGED;
    }
    // A thumbnail came: the grid shows it.
    if (thumbnails && thumbs_changed.exchange(false))
        change += CHANGED;
    const Command command = mapped_command(MAP_SELECTOR, pending_key);
    switch (command) {
    case CMD_PICK:
        if (selector_cursor > 0 && selector_cursor < file_min)
            assert(last_index_pos < 1000);
        change = pick();
        break;
    case CMD_CLOSE_SELECTOR: change = file_selector_toggle(); break;
    case CMD_FLIP_MENU: menu_open = !menu_open; change = file_selector_toggle(); break;
    case CMD_CURSOR_TOP: change = move_cursor_to(0); break;
    case CMD_QUIT: quit = 1; break;
    default: change += thumbnails ? move_in_grid(command) : move_in_list(command); break;
    }
    return change;
}

// The cursor's entry, and for a picture its place among the pictures, as
// the viewer's label counts it.
static const char *cursor_line()
{
    static char line[NOTE_CHARS * CELL_BYTES_MAX + 16];
    const char *name = file_list[selector_cursor];
    if (selector_cursor < file_min)
        return shorten(name, NOTE_CHARS);
    char place[32];
    snprintf(place, sizeof place, " %d/%d", selector_cursor - file_min + 1, file_max - file_min);
    snprintf(line, sizeof line, "%s%s", shorten(name, NOTE_CHARS - int(strlen(place))), place);
    return line;
}

// Why the cursor's picture will not show, "" while it may.
static const char *cursor_reason()
{
    if (selector_cursor < file_min)
        return "";
    const Thumb t = thumb_of(selector_cursor);
    return t.done ? fault_words_for(t.fault) : "";
}

// The page that holds the cursor, and under it, from the bottom up: the
// cursor's name and place, the reason, the notes.
static void draw_grid()
{
    const char *notes[3];
    const int n = selector_notes(notes);
    const GridLayout g = grid_now(n);
    const int first = grid_page_first(g, selector_cursor);
    const int left = file_max - first;
    const int count = left < grid_page_cells(g) ? left : grid_page_cells(g);
    if (first != wanted_first) {
        thumbs_want(first, count, GRID_THUMB_W, GRID_THUMB_H);
        wanted_first = first;
    }
    grid_draw_cells(g, first, count, selector_cursor);
    lock_surface(screen);
    int y = screen->h - GRID_LINE_STEP + 1;
    text8x8(screen, MARK_X, y, cursor_line(), COLOUR_WHITE);
    y -= GRID_LINE_STEP;
    text8x8(screen, MARK_X, y, cursor_reason(), COLOUR_LIST);
    for (int k = n - 1; k >= 0; k--) {
        y -= GRID_LINE_STEP;
        text8x8(screen, MARK_X, y, notes[k], COLOUR_TITLE);
    }
    unlock_surface(screen);
}

static void draw_list()
{
    SDL_FillRect(screen, nullptr, 0);
    lock_surface(screen);
    text8x8(screen, MARK_X, TITLE_Y, shorten(current_dir, TITLE_CHARS), COLOUR_TITLE);
    // The lines under the rows, the note about the list at the bottom: the
    // rows end a row higher for each line more than one.
    const char *notes[3];
    const int n = selector_notes(notes);
    const int rows_clear = ROWS_CLEAR_OF_BOTTOM + (n > 1 ? (n - 1) * ROW_STEP : 0);
    for (int i = -ROWS_ABOVE_CURSOR, y = FIRST_ROW_Y; y + rows_clear < screen->h; i++, y += ROW_STEP) {
        int entry = selector_cursor + i;
        if (entry < 0 || entry >= file_max)
            continue;
        if (i == 0) {
            text8x8(screen, MARK_X, y, ">", COLOUR_WHITE);
            text8x8(screen, NAME_X, y, shorten(file_list[entry], NAME_CHARS), COLOUR_WHITE);
        } else {
            text8x8(screen, NAME_X, y, shorten(file_list[entry], NAME_CHARS), COLOUR_LIST);
        }
    }
    // Below the last row, the last as far from the bottom as the title is from the top.
    for (int k = 0; k < n; k++)
        text8x8(screen, MARK_X, screen->h - NOTE_ABOVE_BOTTOM - (n - 1 - k) * ROW_STEP, notes[k], COLOUR_TITLE);
    unlock_surface(screen);
}

void file_selector_draw()
{
    if (thumbnails)
        draw_grid();
    else
        draw_list();
}
