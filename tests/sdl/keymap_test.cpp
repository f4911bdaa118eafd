// The key map: its lines, read; the keys it moves on each screen, pressed
// and held; and where the file is found. SDL names its keys once its video
// is up, so these run on the dummy display.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/input.h"
#include "main/keymap.h"
#include "support/display_fixtures.h"
#include "support/events.h"
#include "support/fixtures.h"
#include "support/keys.h"

namespace {

// Fixture for the key map tests. The map, the held-key bytes and the open-menu flag are globals
// that outlive a test, so what one test leaves in them has to be undone before the next one
// starts.
class KeyMap : public DisplayTest {
protected:
    void TearDown() override
    {
        // Some tests end with a file's commands mapped, a key byte still 1 (F1 in the held bytes
        // test) or menu_open at 1, so all three are reset here rather than in each test.
        clear_key_map();
        memset(keys, 0, SDLK_LAST);
        menu_open = 0;
        DisplayTest::TearDown();
    }
    // What reading text said on stderr.
    std::string read(const std::string &text)
    {
        ::testing::internal::CaptureStderr();
        // The length goes in separately, so a zero byte inside the text reaches the reader instead
        // of ending it. The name is what the messages carry in front of the line number.
        read_key_map(text.data(), text.size(), "glintbox.keys");
        return ::testing::internal::GetCapturedStderr();
    }
};

// Gives the built-in table for a MapTable value below MAP_HELD. The array's order must match the
// enum's: viewer, menu, selector. MAP_HELD serves as the number of these tables and is itself no
// valid index here.
const KeyTable &defaults(int table)
{
    const KeyTable *t[MAP_HELD] = {&viewer_keys, &menu_keys, &selector_keys};
    return *t[table];
}

}  // namespace

// Runs single lines through parse_map_line, without touching the map. Keys are kept in the order
// written, duplicates included, so "period  ." gives the period twice. A bare # starts a remark,
// while a quoted one is the hash key. One bad word rejects the line whole: with "next n" followed
// by an open quote, the n is dropped too.
TEST_F(KeyMap, LinesAreReadAsACommandAndItsKeys)
{
    // Buttons share one int range with keys, shifted up by BUTTON_KEY, so button 31 is expected as
    // B + 31 among ordinary key codes.
    constexpr int B = BUTTON_KEY;
    struct Case {
        const char *line;
        // Passed to the parser as whether the program takes joystick buttons. The same "button 3"
        // that would be a key with true is an error with false.
        bool buttons;
        const char *command;  // nullptr: nothing added
        std::vector<int> keys;
        const char *error;    // "" for none
    } cases[] = {
        {"", false, nullptr, {}, ""},
        {"   \t\r", false, nullptr, {}, ""},
        {"# next n", false, nullptr, {}, ""},
        {"next n", false, "next", {SDLK_n}, ""},
        {"  next\tReturn period  . ", false, "next", {SDLK_RETURN, SDLK_PERIOD, SDLK_PERIOD}, ""},
        {"ZOOM-IN Page_Up page-down \"page up\" PAGE_DOWN prior", false, "zoom-in",
         {SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_PAGEUP}, ""},
        {"quit Escape q # and Q", false, "quit", {SDLK_ESCAPE, SDLK_q}, ""},
        {"turn-left Control_L left_ctrl \"left ctrl\" F1 f15", false, "turn-left",
         {SDLK_LCTRL, SDLK_LCTRL, SDLK_LCTRL, SDLK_F1, SDLK_F15}, ""},
        {"previous - [-] minus kp_subtract KP_Enter", false, "previous",
         {SDLK_MINUS, SDLK_KP_MINUS, SDLK_MINUS, SDLK_KP_MINUS, SDLK_KP_ENTER}, ""},
        {"about numbersign \"#\" quotedbl _ world_5", false, "about",
         {SDLK_HASH, SDLK_HASH, SDLK_QUOTEDBL, SDLK_UNDERSCORE, SDLK_WORLD_5}, ""},
        {"pan-up button 0 w button 31", true, "pan-up", {B + 0, SDLK_w, B + 31}, ""},
        {"frobnicate n", false, nullptr, {}, "unknown command \"frobnicate\""},
        {"next nn", false, nullptr, {}, "unknown key \"nn\""},
        {"next unknown_key", false, nullptr, {}, "unknown key \"unknown_key\""},
        {"next n \"page up", false, nullptr, {}, "a quote is not closed"},
        {"next", false, nullptr, {}, "no key for \"next\""},
        {"next # n", false, nullptr, {}, "no key for \"next\""},
        {"next button 32", true, nullptr, {}, "\"button\" wants a number from 0 to 31"},
        {"next button -1", true, nullptr, {}, "\"button\" wants a number from 0 to 31"},
        {"next button", true, nullptr, {}, "\"button\" wants a number from 0 to 31"},
        {"next button 3", false, nullptr, {}, " reads no joystick buttons"},
        {"next a b c d e f g h i", false, nullptr, {}, "more than 8 keys"},
    };
    for (const Case &c : cases) {
        MapLine line = parse_map_line(c.line, c.buttons);
        SCOPED_TRACE(c.line);
        // EXPECT_STREQ takes two null pointers as equal, so a line that should add nothing is
        // checked by the same statement.
        EXPECT_STREQ(line.command ? line.command->name : nullptr, c.command);
        EXPECT_EQ(std::vector<int>(line.keys, line.keys + line.key_count), line.command ? c.keys : std::vector<int>{});
        // Only a part of the message need match. An empty expected text is found in any message,
        // so this alone would let an unexpected error pass; the next check requires both to be
        // empty or neither.
        EXPECT_NE(strstr(line.error, c.error), nullptr) << line.error;
        EXPECT_EQ(line.error[0] == '\0', c.error[0] == '\0') << line.error;
    }
}

TEST_F(KeyMap, EveryKeyNameOfSdlNamesItsKey)
{
    int named = 0;
    for (int sym = 1; sym < SDLK_LAST; sym++) {
        std::string name = SDL_GetKeyName(SDLKey(sym));
        // SDL gives this same text for each code it has no name for, so it can't stand for one
        // key, and the parser is expected to refuse it.
        if (name == "unknown key")
            continue;
        named++;
        EXPECT_EQ(key_named(name.c_str()), sym) << name;
        // Written as one word, in capitals.
        std::string word = name;
        // "page up" becomes "PAGE_UP". The cast is needed because toupper is undefined for a
        // negative char.
        for (char &ch : word)
            ch = ch == ' ' ? '_' : char(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(key_named(word.c_str()), sym) << word;
    }
    // Without a floor, the test would pass with nothing checked if SDL returned no names at all.
    EXPECT_GT(named, 200);
}

// n and q in place of each program's keys for next and quit: every other
// default stands, on every screen.
TEST_F(KeyMap, ACommandNamedHasOnlyItsKeysAndTheOthersKeepTheirs)
{
    EXPECT_EQ(read("next n\nquit q\n"), "");
    for (int t = 0; t < MAP_HELD; t++) {
        const KeyTable &d = defaults(t);
        for (int i = 0; i < d.count; i++) {
            Command c = d.rows[i].command;
            // Quit is a command of all three tables, so its default keys go dead in each, while
            // next is looked at in the viewer only. The check relies on n and q not being default
            // keys themselves: a default q for quit would still give quit here.
            bool moved = c == CMD_QUIT || (t == MAP_VIEWER && c == CMD_NEXT);
            EXPECT_EQ(mapped_command(MapTable(t), d.rows[i].key), moved ? CMD_NONE : c)
                << "table " << t << " key " << d.rows[i].key;
        }
    }
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_n), CMD_NEXT);
    for (MapTable t : {MAP_VIEWER, MAP_MENU, MAP_SELECTOR})
        EXPECT_EQ(mapped_command(t, SDLK_q), CMD_QUIT) << "table " << t;
    EXPECT_EQ(mapped_command(MAP_SELECTOR, SDLK_n), CMD_NONE);
    // The file names quit but not about, so only the quit combination is given up.
    EXPECT_TRUE(about_combination_kept());
    EXPECT_FALSE(quit_combination_kept());
}

// A key the file gives one command no longer gives its default one there.
TEST_F(KeyMap, TheFileWinsAKeyFromADefault)
{
    read("zoom-in space\npick a\npick b\n");
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_SPACE), CMD_ZOOM_IN);
    EXPECT_EQ(mapped_command(MAP_SELECTOR, SDLK_a), CMD_PICK);
    EXPECT_EQ(mapped_command(MAP_SELECTOR, SDLK_b), CMD_PICK);  // two lines, both count
    // No line names a menu command, so the menu's default key for closing still works.
    EXPECT_EQ(mapped_command(MAP_MENU, key_for(menu_keys, CMD_CLOSE_MENU)), CMD_CLOSE_MENU);
}

TEST_F(KeyMap, BadLinesAreNamedAndSkippedAndTheRestCounts)
{
    std::string said = read("# mine\nnext n\nnext nn\n\nfly f\nquit\nquit q\r\nturn-left \"home\n"
                            "zoom-in " + std::string(300, 'x') + "\nzoom-out a\n");
    EXPECT_EQ(said,
              "glintbox.keys:3: unknown key \"nn\"; line skipped\n"
              "glintbox.keys:5: unknown command \"fly\"; line skipped\n"
              "glintbox.keys:6: no key for \"quit\"; line skipped\n"
              "glintbox.keys:8: a quote is not closed; line skipped\n"
              "glintbox.keys:9: longer than 255 characters; line skipped\n");
    // The bad "next nn" does not undo the good line for next before it.
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_n), CMD_NEXT);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_q), CMD_QUIT);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_a), CMD_ZOOM_OUT);
    // A command whose only line was skipped counts as not named, so turn-left and zoom-in keep
    // their default keys.
    EXPECT_EQ(mapped_command(MAP_VIEWER, key_for(viewer_keys, CMD_TURN_CCW)), CMD_TURN_CCW);
    EXPECT_EQ(mapped_command(MAP_VIEWER, key_for(viewer_keys, CMD_ZOOM_IN)), CMD_ZOOM_IN);
    // The size of the array, less its closing zero, keeps the text whole; measured as a C string
    // it would end after "quit ". The last line has no newline and must still draw no message.
    const char nul[] = "next n\nquit \0q\nzoom-in a";
    EXPECT_EQ(read(std::string(nul, sizeof nul - 1)), "glintbox.keys:2: not text; line skipped\n");
    // An editor's byte-order mark is no part of the first command.
    EXPECT_EQ(read("\xEF\xBB\xBFtop t\n"), "");
    EXPECT_EQ(mapped_command(MAP_SELECTOR, SDLK_t), CMD_CURSOR_TOP);
}

// A line that would overflow the map is skipped whole: its command keeps
// its defaults.
TEST_F(KeyMap, ALineTheMapHasNoRoomForIsSkipped)
{
    std::string text;
    for (int i = 0; i < MAPPED_KEYS_MAX / 8; i++)
        text += "next a b c d e f g h\n";
    EXPECT_EQ(read(text + "previous z\n"), "glintbox.keys:17: more than 128 keys in the file; line skipped\n");
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_h), CMD_NEXT);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_z), CMD_NONE);
    EXPECT_EQ(mapped_command(MAP_VIEWER, key_for(viewer_keys, CMD_PREV)), CMD_PREV);
}

// The pans come from their keys, and about from the pan keys left and
// right until it has keys of its own; on every screen.
TEST_F(KeyMap, HeldBytesComeFromTheMappedKeys)
{
    // The bytes in want run up, right, down, left, about. With the pans moved to a and d, the left
    // and right arrows set nothing, not even about, while up and down keep their defaults. The
    // case with menu_open at 1 expects the same bytes as in the viewer.
    read("pan-left a\npan-right d\n");
    struct Case {
        Uint8 menu;
        std::vector<int> down;
        std::vector<Uint8> want;  // held[0..4]
    } cases[] = {
        {0, {SDLK_a}, {0, 0, 0, 1, 0}},
        {0, {SDLK_LEFT, SDLK_RIGHT}, {0, 0, 0, 0, 0}},
        {0, {SDLK_a, SDLK_d}, {0, 1, 0, 1, 1}},
        {0, {SDLK_UP, SDLK_DOWN}, {1, 0, 1, 0, 0}},
        {1, {SDLK_a, SDLK_d}, {0, 1, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        memset(keys, 0, SDLK_LAST);
        for (int k : c.down)
            keys[k] = 1;
        menu_open = c.menu;
        poll_input();
        EXPECT_EQ(std::vector<Uint8>(held, held + HELD_SLOTS), c.want) << "case " << &c - cases;
    }
    // Once about has a key, a and d together no longer set its byte; F1 does.
    read("about f1\n");
    memset(keys, 0, SDLK_LAST);
    keys[SDLK_a] = keys[SDLK_d] = 1;
    poll_input();
    EXPECT_EQ(held[HELD_ABOUT], 0);
    keys[SDLK_F1] = 1;
    poll_input();
    EXPECT_EQ(held[HELD_ABOUT], 1);
}

// Moves without wrapping or stopping at an end, so the resulting cursor shows exactly the step
// that was asked for.
static int plus(int cursor, int delta) { return cursor + delta; }

TEST_F(KeyMap, AListsCursorMovesWithTheMappedKeys)
{
    // From 5, w moves to 4 and the down arrow to 6. The up arrow has lost its command to w and
    // leaves the cursor at 5.
    read("up w\n");
    for (MapTable screen : {MAP_MENU, MAP_SELECTOR}) {
        for (auto [key, want] : {std::pair{SDLK_w, 4}, {SDLK_UP, 5}, {SDLK_DOWN, 6}}) {
            int cursor = 5;
            pending_key = key;
            move_cursor_by_key(screen, &cursor, plus);
            EXPECT_EQ(cursor, want) << "table " << screen << " key " << key;
        }
    }
}

TEST_F(KeyMap, AMappedKeyIsTheCommandOfItsPress)
{
    read("next n\n");
    // Goes through SDL's event queue and poll_input, where the cursor test sets pending_key
    // directly.
    push_key(SDLK_n);
    poll_input();
    EXPECT_EQ(mapped_command(MAP_VIEWER, pending_key), CMD_NEXT);
}

// glintbox.keys in the working folder, or the file GLINTBOX_KEYS names; a
// missing default is no news, a named file that cannot be read is.
TEST_F(KeyMap, TheFileIsFoundInTheWorkingFolderOrWhereTheEnvironmentSays)
{
    // The working folder and the environment belong to the whole process, so both are put back at
    // the end for the tests that follow.
    std::string dir = make_temp_dir();
    char *here = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unsetenv("GLINTBOX_KEYS");
    // An empty variable counts as unset. A named file that is missing is reported, and
    // glintbox.keys is not read in its place though it is there: a stays unmapped. "." is a
    // folder, so reading it fails with a different reason.
    struct Case {
        const char *env;          // nullptr: unset
        const char *file;         // written as glintbox.keys first, or nullptr
        int key;                  // the key that then zooms in, 0 for none
        const char *said;
    } cases[] = {
        {nullptr, nullptr, 0, ""},
        {nullptr, "zoom-in a\n", SDLK_a, ""},
        {"", "zoom-in a\n", SDLK_a, ""},
        {"other.keys", "zoom-in a\n", 0,
         "glintbox: cannot read the key map other.keys: No such file or directory\n"},
        {".", nullptr, 0, "glintbox: cannot read the key map .: Is a directory\n"},
    };
    for (const Case &c : cases) {
        // The map and the file of the case before would otherwise make a zoom in where this case
        // expects nothing.
        clear_key_map();
        unlink("glintbox.keys");
        if (c.file)
            write_file("glintbox.keys", std::vector<unsigned char>(c.file, c.file + strlen(c.file)));
        if (c.env)
            setenv("GLINTBOX_KEYS", c.env, 1);
        else
            unsetenv("GLINTBOX_KEYS");
        ::testing::internal::CaptureStderr();
        load_key_map();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << "case " << &c - cases;
        EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_a), c.key ? CMD_ZOOM_IN : CMD_NONE) << "case " << &c - cases;
    }
    write_file("mine.keys", {'z', 'o', 'o', 'm', '-', 'i', 'n', ' ', 'b', '\n'});
    // A named file that can be read is used, and b shows that it was this one.
    setenv("GLINTBOX_KEYS", "mine.keys", 1);
    clear_key_map();
    load_key_map();
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_b), CMD_ZOOM_IN);
    EXPECT_EQ(mapped_command(MAP_VIEWER, SDLK_a), CMD_NONE);
    unsetenv("GLINTBOX_KEYS");
    ASSERT_EQ(chdir(here), 0);
    // getcwd allocated this buffer because it was given a null one, so it is freed here, after the
    // last use of the path.
    free(here);
}
