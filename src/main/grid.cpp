#include "main/grid.h"

#include <cstring>
#include <initializer_list>

#include "files/listing.h"
#include "font/font.h"
#include "main/constants.h"
#include "main/display.h"
#include "main/thumbs.h"

namespace {

constexpr int CURSOR_FRAME = 2;     // the white frame round the cursor's cell
constexpr int NAME_CHARS = 9;       // a folder's name under its mark
constexpr int NAME_Y = 48;          // from the cell's top
// The folder mark: a body with a tab on its top left, above the name.
constexpr SDL_Rect FOLDER_BODY = {-16, 16, 32, 24};  // x from the cell's middle
constexpr SDL_Rect FOLDER_TAB = {-16, 12, 13, 4};
constexpr int FAULT_MARK = 16;      // the cross's side
constexpr int FAULT_STROKE = 2;

int at_least_one(int n) { return n > 0 ? n : 1; }

void fill(int x, int y, int w, int h, Uint16 colour)
{
    SDL_Rect r = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
    SDL_FillRect(screen, &r, colour);
}

// A frame of the given width just inside r.
void frame(const SDL_Rect &r, int width, Uint16 colour)
{
    fill(r.x, r.y, r.w, width, colour);
    fill(r.x, r.y + r.h - width, r.w, width, colour);
    fill(r.x, r.y, width, r.h, colour);
    fill(r.x + r.w - width, r.y, width, r.h, colour);
}

SDL_Rect thumb_area(const SDL_Rect &cell)
{
    return {Sint16(cell.x + GRID_THUMB_INSET), Sint16(cell.y + GRID_THUMB_INSET), Uint16(GRID_THUMB_W),
            Uint16(GRID_THUMB_H)};
}

void draw_folder_mark(const SDL_Rect &cell)
{
    const int middle = cell.x + GRID_CELL_W / 2;
    for (const SDL_Rect &part : {FOLDER_TAB, FOLDER_BODY})
        fill(middle + part.x, cell.y + part.y, part.w, part.h, COLOUR_FOLDER);
}

// A cross in the middle of the thumbnail's place.
void draw_fault_mark(const SDL_Rect &area)
{
    const int x0 = area.x + (area.w - FAULT_MARK) / 2;
    const int y0 = area.y + (area.h - FAULT_MARK) / 2;
    for (int i = 0; i <= FAULT_MARK - FAULT_STROKE; i++) {
        fill(x0 + i, y0 + i, FAULT_STROKE, FAULT_STROKE, COLOUR_FAULT);
        fill(x0 + FAULT_MARK - FAULT_STROKE - i, y0 + i, FAULT_STROKE, FAULT_STROKE, COLOUR_FAULT);
    }
}

// The thumbnail in the middle of its place; one bigger than it was asked
// to be shows its middle.
void draw_thumbnail(const SDL_Rect &area, SDL_Surface *t)
{
    const int w = t->w < area.w ? t->w : area.w;
    const int h = t->h < area.h ? t->h : area.h;
    SDL_Rect from = {Sint16((t->w - w) / 2), Sint16((t->h - h) / 2), Uint16(w), Uint16(h)};
    SDL_Rect to = {Sint16(area.x + (area.w - w) / 2), Sint16(area.y + (area.h - h) / 2), 0, 0};
    SDL_BlitSurface(t, &from, screen, &to);
}

void draw_picture_cell(const SDL_Rect &cell, const Thumb &t)
{
    const SDL_Rect area = thumb_area(cell);
    if (!t.done)
        frame(area, 1, COLOUR_PENDING);
    else if (t.surface)
        draw_thumbnail(area, t.surface);
    else
        draw_fault_mark(area);
}

// The name as a cell shows it: whole when it fits, else its first
// characters and "..", never cut inside a character.
const char *cell_name(const char *name)
{
    static char cut[NAME_CHARS * CELL_BYTES_MAX + 1];
    if (text_cells(name) <= NAME_CHARS)
        return name;
    const char *end = name;
    for (int i = 0; i < NAME_CHARS - 2; i++)
        end = text_cell(end).next;
    const size_t n = size_t(end - name);
    memcpy(cut, name, n);
    memcpy(cut + n, "..", 3);
    return cut;
}

SDL_Rect cell_of(const GridLayout &g, int i)
{
    return {Sint16(g.left + i % g.columns * GRID_CELL_W), Sint16(i / g.columns * GRID_CELL_H), Uint16(GRID_CELL_W),
            Uint16(GRID_CELL_H)};
}

}  // namespace

GridLayout grid_layout(int w, int h, int lines)
{
    const int columns = at_least_one(w / GRID_CELL_W);
    const int rows = at_least_one((h - lines * GRID_LINE_STEP) / GRID_CELL_H);
    return {columns, rows, (w - columns * GRID_CELL_W) / 2};
}

int grid_page_cells(const GridLayout &g) { return g.columns * g.rows; }

int grid_page_first(const GridLayout &g, int entry)
{
    return entry / grid_page_cells(g) * grid_page_cells(g);
}

int grid_move(int entry, int delta, int count)
{
    if (count <= 0)
        return 0;
    const int step = delta < 0 ? -delta : delta;
    const int to = entry + delta;
    if (to >= 0 && to < count)
        return to;
    const int last = (count - 1) / step;  // the last row or page
    const int place = entry % step;       // within its row or page
    if (delta > 0)
        return entry / step < last ? count - 1 : place;
    const int wrapped = last * step + place;
    return wrapped < count ? wrapped : count - 1;
}

void grid_draw_cells(const GridLayout &g, int first, int count, int cursor)
{
    SDL_FillRect(screen, nullptr, COLOUR_BLACK);
    for (int i = 0; i < count; i++) {
        const int entry = first + i;
        const SDL_Rect cell = cell_of(g, i);
        if (entry < file_min)
            draw_folder_mark(cell);
        else
            draw_picture_cell(cell, thumb_of(entry));
        if (entry == cursor)
            frame(cell, CURSOR_FRAME, COLOUR_WHITE);
    }
    lock_surface(screen);
    for (int entry = first; entry < first + count && entry < file_min; entry++) {
        const SDL_Rect cell = cell_of(g, entry - first);
        const char *name = cell_name(file_list[entry]);
        const int x = cell.x + (GRID_CELL_W - 8 * text_cells(name)) / 2;
        text8x8(screen, x, cell.y + NAME_Y, name, entry == cursor ? COLOUR_WHITE : COLOUR_LIST);
    }
    unlock_surface(screen);
}
