/*
 * Turns the lines of a key map file into rows of table, command and key, and answers which command
 * a pressed or held key means. Loading runs from load_key_map through read_key_map, which parses
 * each line whole before adding its rows, so a faulty line is reported and changes nothing. The
 * lookups try those rows first, then the built-in tables. The rows and the flags for named
 * commands are shared without a lock and must change together.
 */
#include "main/keymap.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Rows keep the file's order and may repeat a key; mapped_command takes the first match, so the
// earlier line wins.
MappedKey mapped_keys[MAPPED_KEYS_MAX];
int mapped_key_count = 0;
// Set where the file gives a command keys in that table; its built-in keys then stop working
// there.
bool command_named[MAP_TABLES][COMMANDS];

static constexpr char default_file[] = "glintbox.keys";
// A key map is a few lines: more than this is not one (a device file, say).
constexpr size_t FILE_BYTES_MAX = 16384;
constexpr size_t LINE_CHARS_MAX = 255;
constexpr int BUTTONS = 32;

// The names of the file, and what each means where. quit is one command on
// every screen; menu and browse open the menu and the selector from the
// screens they are not on.
static constexpr MapCommand map_commands[] = {
    {"next", {CMD_NEXT, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"previous", {CMD_PREV, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"zoom-in", {CMD_ZOOM_IN, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"zoom-out", {CMD_ZOOM_OUT, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"turn-right", {CMD_TURN_CW, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"turn-left", {CMD_TURN_CCW, CMD_NONE, CMD_NONE, CMD_NONE}},
    {"menu", {CMD_OPEN_MENU, CMD_NONE, CMD_FLIP_MENU, CMD_NONE}},
    {"browse", {CMD_OPEN_SELECTOR, CMD_MENU_TO_SELECTOR, CMD_NONE, CMD_NONE}},
    {"quit", {CMD_QUIT, CMD_QUIT, CMD_QUIT, CMD_NONE}},
    {"choose", {CMD_NONE, CMD_ACTIVATE, CMD_NONE, CMD_NONE}},
    {"close-menu", {CMD_NONE, CMD_CLOSE_MENU, CMD_NONE, CMD_NONE}},
    {"pick", {CMD_NONE, CMD_NONE, CMD_PICK, CMD_NONE}},
    {"close-selector", {CMD_NONE, CMD_NONE, CMD_CLOSE_SELECTOR, CMD_NONE}},
    {"top", {CMD_NONE, CMD_NONE, CMD_CURSOR_TOP, CMD_NONE}},
    {"page-up", {CMD_NONE, CMD_NONE, CMD_PAGE_UP, CMD_NONE}},
    {"page-down", {CMD_NONE, CMD_NONE, CMD_PAGE_DOWN, CMD_NONE}},
    {"up", {CMD_NONE, CMD_CURSOR_UP, CMD_CURSOR_UP, CMD_NONE}},
    {"down", {CMD_NONE, CMD_CURSOR_DOWN, CMD_CURSOR_DOWN, CMD_NONE}},
    {"left", {CMD_NONE, CMD_NONE, CMD_CURSOR_LEFT, CMD_NONE}},
    {"right", {CMD_NONE, CMD_NONE, CMD_CURSOR_RIGHT, CMD_NONE}},
    {"pan-up", {CMD_NONE, CMD_NONE, CMD_NONE, CMD_PAN_UP}},
    {"pan-right", {CMD_NONE, CMD_NONE, CMD_NONE, CMD_PAN_RIGHT}},
    {"pan-down", {CMD_NONE, CMD_NONE, CMD_NONE, CMD_PAN_DOWN}},
    {"pan-left", {CMD_NONE, CMD_NONE, CMD_NONE, CMD_PAN_LEFT}},
    {"about", {CMD_NONE, CMD_NONE, CMD_NONE, CMD_ABOUT}},
};

// Names in the style of X's for keys whose SDL name is a sign, or is said
// otherwise there.
struct KeyAlias {
    const char *name, *sdl_name;
};
static constexpr KeyAlias key_aliases[] = {
    {"period", "."},        {"comma", ","},           {"slash", "/"},         {"backslash", "\\"},
    {"minus", "-"},         {"equal", "="},           {"plus", "+"},          {"semicolon", ";"},
    {"colon", ":"},         {"apostrophe", "'"},      {"quotedbl", "\""},     {"numbersign", "#"},
    {"grave", "`"},         {"bracketleft", "["},     {"bracketright", "]"},  {"exclam", "!"},
    {"dollar", "$"},        {"ampersand", "&"},       {"parenleft", "("},     {"parenright", ")"},
    {"asterisk", "*"},      {"less", "<"},            {"greater", ">"},       {"question", "?"},
    {"at", "@"},            {"asciicircum", "^"},     {"underscore", "_"},    {"esc", "escape"},
    {"prior", "page up"},   {"pageup", "page up"},    {"pagedown", "page down"},
    {"kp_enter", "enter"},  {"kp_decimal", "[.]"},    {"kp_divide", "[/]"},   {"kp_multiply", "[*]"},
    {"kp_subtract", "[-]"}, {"kp_add", "[+]"},        {"kp_equal", "equals"}, {"num_lock", "numlock"},
    {"kp_0", "[0]"},        {"kp_1", "[1]"},          {"kp_2", "[2]"},        {"kp_3", "[3]"},
    {"kp_4", "[4]"},        {"kp_5", "[5]"},          {"kp_6", "[6]"},        {"kp_7", "[7]"},
    {"kp_8", "[8]"},        {"kp_9", "[9]"},          {"control_l", "left ctrl"},
    {"control_r", "right ctrl"}, {"shift_l", "left shift"}, {"shift_r", "right shift"},
    {"alt_l", "left alt"},  {"alt_r", "right alt"},   {"meta_l", "left meta"}, {"meta_r", "right meta"},
    {"super_l", "left super"}, {"super_r", "right super"}, {"print", "print screen"},
};

static int sdl_key_named(const char *name)
{
    for (int sym = 1; sym < SDLK_LAST; sym++) {
        const char *sdl_name = SDL_GetKeyName(SDLKey(sym));
        // SDL gives this text for symbols without a name; untested, a quoted "unknown key" in the
        // file would match the first of them.
        if (strcmp(sdl_name, "unknown key") && !strcasecmp(sdl_name, name))
            return sym;
    }
    return 0;
}

// Tries SDL's own name, then the name with separators as spaces, then the aliases. kp_enter fails
// the first two, and its alias leads to SDL's "enter", the keypad's key. Gives 0 if all three
// fail.
int key_named(const char *name)
{
    if (int sym = sdl_key_named(name))
        return sym;
    // SDL's names with spaces, written without them: page_up, left-ctrl.
    char spaced[LINE_CHARS_MAX + 1];
    snprintf(spaced, sizeof spaced, "%s", name);
    if (strlen(spaced) > 1)
        for (char *p = spaced; *p; p++)
            if (*p == '_' || *p == '-')
                *p = ' ';
    if (int sym = sdl_key_named(spaced))
        return sym;
    for (const KeyAlias &a : key_aliases)
        if (!strcasecmp(a.name, name))
            return sdl_key_named(a.sdl_name);
    return 0;
}

// The words of a line: blanks part them, a word in double quotes may hold
// blanks, and a word that begins with # begins a comment.
struct Words {
    const char *p;
    char word[LINE_CHARS_MAX + 1];
    // Tells a quote left open from the plain end of the line, as next_word returns false for both.
    bool unterminated;
};

static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies the next word into w.word and moves w.p past it. The line: next "page up" # x gives next,
// then page up, then false. Inside quotes a # is an ordinary character.
static bool next_word(Words &w)
{
    while (blank(*w.p))
        w.p++;
    if (!*w.p || *w.p == '#')
        return false;
    const char *start = w.p;
    size_t n = 0;
    if (*w.p == '"') {
        const char *end = strchr(++start, '"');
        if (!end) {
            w.unterminated = true;
            return false;
        }
        n = size_t(end - start);
        w.p = end + 1;
    } else {
        while (w.p[n] && !blank(w.p[n]))
            n++;
        w.p += n;
    }
    // w.p has already passed the whole word, so the tail of one cut here is not read as another
    // word.
    n = n < LINE_CHARS_MAX ? n : LINE_CHARS_MAX;
    memcpy(w.word, start, n);
    w.word[n] = '\0';
    return true;
}

static const MapCommand *command_named_by(const char *name)
{
    for (const MapCommand &c : map_commands)
        if (!strcasecmp(c.name, name))
            return &c;
    return nullptr;
}

// The button number in word, -1 if it is none.
static int button_number(const char *word)
{
    char *end = nullptr;
    long n = strtol(word, &end, 10);
    // The digit test is needed because strtol also takes leading blanks and a sign. 31 passes, 32
    // does not, 3x stops at the x, and a number too big for a long comes back as LONG_MAX and
    // fails the limit.
    return *word >= '0' && *word <= '9' && !*end && n < BUTTONS ? int(n) : -1;
}

// The line it gives has no command, so read_key_map prints the error and adds nothing.
__attribute__((format(printf, 1, 2))) static MapLine bad_line(const char *why, ...)
{
    MapLine line{};
    va_list args;
    va_start(args, why);
    vsnprintf(line.error, sizeof line.error, why, args);
    va_end(args);
    return line;
}

// Gives a command with at least one key, or an error, or neither for an empty line or a comment.
// With buttons true, "next space button 3" puts the code of space and then BUTTON_KEY + 3 in keys.
MapLine parse_map_line(const char *text, bool buttons)
{
    MapLine line{};
    Words w{text, "", false};
    if (!next_word(w))
        return w.unterminated ? bad_line("a quote is not closed") : line;
    const MapCommand *command = command_named_by(w.word);
    if (!command)
        return bad_line("unknown command \"%s\"", w.word);
    while (next_word(w)) {
        int key;
        if (!strcasecmp(w.word, "button")) {
            if (!buttons)
                return bad_line("%s reads no joystick buttons", program_name);
            int n = next_word(w) ? button_number(w.word) : -1;
            if (n < 0)
                return bad_line("\"button\" wants a number from 0 to %d", BUTTONS - 1);
            key = BUTTON_KEY + n;
        } else if (!(key = key_named(w.word))) {
            return bad_line("unknown key \"%s\"", w.word);
        }
        if (line.key_count == LINE_KEYS_MAX)
            return bad_line("more than %d keys", LINE_KEYS_MAX);
        line.keys[line.key_count++] = key;
    }
    if (w.unterminated)
        return bad_line("a quote is not closed");
    if (!line.key_count)
        return bad_line("no key for \"%s\"", command->name);
    line.command = command;
    return line;
}

// Adds all of the line's rows or none; the line must have a command. A quit line with two keys
// needs six rows, two each for the viewer, the menu and the selector.
bool add_map_line(const MapLine &line)
{
    int wanted = 0;
    for (Command c : line.command->in)
        wanted += c != CMD_NONE ? line.key_count : 0;
    // Checked before anything is written: a refused line must not mark its command as named, or
    // the command would lose its built-in keys and get none in return.
    if (mapped_key_count + wanted > MAPPED_KEYS_MAX)
        return false;
    for (int t = 0; t < MAP_TABLES; t++) {
        Command c = line.command->in[t];
        if (c == CMD_NONE)
            continue;
        command_named[t][c] = true;
        for (int i = 0; i < line.key_count; i++) {
            mapped_keys[mapped_key_count++] = {MapTable(t), c, line.keys[i]};
        }
    }
    return true;
}

// A flag left set without its rows would leave the command with no key at all.
void clear_key_map()
{
    mapped_key_count = 0;
    memset(command_named, 0, sizeof command_named);
}

// Adds to the map as it stands, so two lines for one command both count. The text needs no
// terminator, as the searches stop at end.
void read_key_map(const char *text, size_t size, const char *name)
{
    const char *end = text + size;
    // Some editors begin a UTF-8 file with a byte-order mark.
    if (size >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3))
        text += 3;
    int number = 0;
    for (const char *p = text; p < end;) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        number++;
        size_t n = size_t(eol - p);
        MapLine line{};
        // A null byte would end the copy early, and the rest of the line would be dropped
        // unreported.
        if (n > LINE_CHARS_MAX || memchr(p, '\0', n)) {
            line = n > LINE_CHARS_MAX ? bad_line("longer than %zu characters", LINE_CHARS_MAX) : bad_line("not text");
        } else {
            char copy[LINE_CHARS_MAX + 1];
            memcpy(copy, p, n);
            copy[n] = '\0';
            line = parse_map_line(copy, joystick_profile);
            if (line.command && !add_map_line(line))
                snprintf(line.error, sizeof line.error, "more than %d keys in the file", MAPPED_KEYS_MAX);
        }
        if (line.error[0])
            fprintf(stderr, "%s:%d: %s; line skipped\n", name, number, line.error);
        p = eol + 1;
    }
}

void load_key_map()
{
    const char *named = getenv("GLINTBOX_KEYS");
    const char *name = named && *named ? named : default_file;
    FILE *f = fopen(name, "rb");
    if (!f) {
        // Compares pointers, not texts: a file named by the environment is reported even when it
        // is missing, while a missing default file passes in silence.
        if (name != default_file || errno != ENOENT)
            fprintf(stderr, "glintbox: cannot read the key map %s: %s\n", name, strerror(errno));
        return;
    }
    // One byte over the limit, so that a file of exactly 16384 bytes can be told from a longer
    // one, which reads as 16385.
    static char text[FILE_BYTES_MAX + 1];
    size_t size = fread(text, 1, sizeof text, f);
    bool failed = ferror(f);
    // Kept before fclose, which may change errno.
    int error = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "glintbox: cannot read the key map %s: %s\n", name, strerror(error));
        return;
    }
    if (size > FILE_BYTES_MAX) {
        fprintf(stderr, "glintbox: the key map %s is longer than %zu bytes; its end is ignored\n", name,
                FILE_BYTES_MAX);
        size = FILE_BYTES_MAX;
    }
    read_key_map(text, size, name);
}

static const KeyTable &default_table(MapTable table)
{
    // Indexed by MapTable, so the order must follow its values, as must the columns of
    // map_commands.
    static const KeyTable *const tables[MAP_TABLES] = {&viewer_keys, &menu_keys, &selector_keys, &held_keys};
    return *tables[table];
}

// With a file that says only "next n", n gives CMD_NEXT in the viewer, the built-in key of next
// gives CMD_NONE there, and the other commands keep their built-in keys, except n itself.
Command mapped_command(MapTable table, int code)
{
    for (int i = 0; i < mapped_key_count; i++)
        if (mapped_keys[i].table == table && mapped_keys[i].key == code)
            return mapped_keys[i].command;
    // A button the file names sends a code of its own; where the file
    // gives it nothing, it keeps the key it sends by default.
    if (code >= BUTTON_KEY)
        code = joystick_button_code(code - BUTTON_KEY);
    Command c = command_for(default_table(table), code);
    return command_named[table][c] ? CMD_NONE : c;
}

// down is asked about keyboard and button codes alike and must say no to those not its own;
// poll_input calls this once for each kind.
bool command_held(Command c, bool (*down)(int key))
{
    if (command_named[MAP_HELD][c]) {
        for (int i = 0; i < mapped_key_count; i++)
            if (mapped_keys[i].table == MAP_HELD && mapped_keys[i].command == c && down(mapped_keys[i].key))
                return true;
        return false;
    }
    const KeyTable &t = held_keys;
    for (int i = 0; i < t.count; i++)
        if (t.rows[i].command == c && down(t.rows[i].key))
            return true;
    return false;
}

// With button 3 on next, the button sends BUTTON_KEY + 3 on every screen; in the menu, where no
// row matches, mapped_command turns that back into its default key. A button named only for a held
// command keeps its default code here, as command_held samples it separately.
int mapped_button_code(int b)
{
    for (int i = 0; i < mapped_key_count; i++)
        if (mapped_keys[i].table != MAP_HELD && mapped_keys[i].key == BUTTON_KEY + b)
            return BUTTON_KEY + b;
    return joystick_button_code(b);
}

// Once the file names about, poll_input no longer takes left and right together for it.
bool about_combination_kept() { return !command_named[MAP_HELD][CMD_ABOUT]; }
// The viewer's flag is enough, because a quit line goes to the viewer, the menu and the selector
// together.
bool quit_combination_kept() { return !command_named[MAP_VIEWER][CMD_QUIT]; }
