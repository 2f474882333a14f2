// The dialog and bitmap resources of wfdrv_i.dll, read back from the DLL
// the way the dialog manager reads them (FindResourceA, LoadResource) and
// parsed as DLGTEMPLATE / DLGITEMTEMPLATE records: every control's id,
// class, style bits, text bytes (Windows-1252) and rectangle, and the frame
// of every dialog, against the tables below; then the two bitmaps.
//
// The tables are written from the dialogs' design, not from ui/dialogs.rc.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Raises the DLL's reference count on each call and leaves it raised, so the resource pointers
// that LockResource returns stay valid until the process ends. A null result means the DLL did not
// load, and each test asserts on that before it looks for a resource.
HMODULE DriverModule() { return LoadLibraryA("wfdrv_i.dll"); }

// Class ordinals of the predefined controls in a template.
constexpr int BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, SCROLLBAR = 0x84, COMBOBOX = 0x85;
// Negative, so it cannot equal an ordinal read from a template, which is an unsigned 16-bit word
// from 0 to 65535.
constexpr int UPDOWN = -1;  // by name: "msctls_updown32"

// The constants from here to PICTURE are whole style words, not masks: the test compares them for
// equality, so one bit too many or too few in a template fails.
constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;
// SS_LEFT is zero, so this is just a visible child that starts a group; CTEXT and RTEXT differ
// from it only in the alignment bits.
constexpr DWORD TEXT = CHILD | WS_GROUP | SS_LEFT;
constexpr DWORD CTEXT = CHILD | WS_GROUP | SS_CENTER;
constexpr DWORD RTEXT = CHILD | WS_GROUP | SS_RIGHT;
constexpr DWORD GROUPBOX = CHILD | BS_GROUPBOX;
// WS_GROUP belongs on the first button of a radio set. Windows clears the other auto radio buttons
// from one WS_GROUP to the next, so without it two neighbouring sets would act as one.
constexpr DWORD RADIO_FIRST = CHILD | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD RADIO = CHILD | BS_AUTORADIOBUTTON;
constexpr DWORD FIELD = CHILD | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
constexpr DWORD LIST = CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
// UDS_AUTOBUDDY pairs the arrows with the control created just before them. That is why each
// UPDOWN row in the tables directly follows its EDIT row, as 1010 follows 1009 and 115 follows
// 114.
constexpr DWORD SPIN = CHILD | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD PUSH = CHILD | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD DEFPUSH = CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD VSCROLL = CHILD | SBS_VERT;
constexpr DWORD OWNERDRAW = CHILD | WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD PICTURE = CHILD | SS_BITMAP;
// The id field of a template item is 16 bits wide and is read unsigned, so an id of -1 in the
// resource arrives as 65535.
constexpr int NO_ID = 0xFFFF;

constexpr DWORD MAIN_FRAME = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// No caption and no system menu, unlike MAIN_FRAME, but DS_SETFONT is still set, and Parse depends
// on that bit to know that a font record follows.
constexpr DWORD COLOR_FRAME = DS_MODALFRAME | DS_SETFONT | WS_POPUP;

// One expected control. Items are matched with the parsed ones by position, not by id, because
// several controls share NO_ID.
struct Item {
    int id;
    int classOrdinal;   // UPDOWN: the class is named
    DWORD style;
    // Parse writes a text given by ordinal as "#" and the number, so a picture can be compared as
    // a string like the rest.
    const char* text;   // Windows-1252 bytes; for the picture, "#102"
    short x, y, cx, cy;
};

// One expected dialog. Menu, class, font and point size have no fields here because the test
// expects the same values of all six dialogs.
struct Frame {
    const char* name;
    DWORD style;
    const char* caption;
    short x, y, cx, cy;
    std::vector<Item> items;
};

// In template order, which is also the order in which Windows creates the controls and moves the
// focus with Tab. Ids 1 and 2 are IDOK and IDCANCEL. In a text such as "S\xEC (&E)" the space ends
// the hex escape; a hex digit right after it would be taken into the escape.
const std::vector<Item> ConfigItems = {
    {104, BUTTON, GROUPBOX, "Impostazione carta", 5, 3, 433, 46},
    {1006, STATIC, TEXT, "Seleziona tipo di carta (&K):", 9, 12, 94, 10},
    {1007, COMBOBOX, LIST, "", 109, 11, 184, 85},
    {108, STATIC, TEXT, "Formato carta (&P):", 9, 33, 69, 10},
    {105, COMBOBOX, LIST, "", 85, 31, 209, 85},
    {1008, STATIC, TEXT, "Imposta margine (&G):", 307, 13, 77, 8},
    {1009, EDIT, FIELD, "", 385, 11, 45, 13},
    {1010, UPDOWN, SPIN, "", 421, 12, 11, 13},
    {1011, STATIC, TEXT, "Lunghezza (&mm):", 307, 33, 74, 8},
    {1012, EDIT, FIELD, "", 385, 31, 46, 13},
    {1013, BUTTON, GROUPBOX, "Impostazione di stampa", 5, 54, 382, 73},
    {1017, BUTTON, GROUPBOX, "Riempimento", 11, 65, 129, 40},
    {1018, BUTTON, RADIO_FIRST, "Riempimento tinta unita (&F)", 18, 75, 114, 10},
    {1019, BUTTON, RADIO, "Riempimento mezzitoni (&T)", 18, 91, 110, 10},
    {1025, BUTTON, GROUPBOX, "Immagine", 149, 61, 232, 60},
    {1029, BUTTON, GROUPBOX, "Seleziona la risoluzione", 155, 72, 124, 44},
    {1030, BUTTON, RADIO_FIRST, "600(&6)", 162, 84, 50, 10},
    {1031, BUTTON, RADIO, "400(&4)", 217, 84, 54, 10},
    {1032, BUTTON, RADIO, "300(&3)", 162, 100, 50, 10},
    {1033, BUTTON, RADIO, "200(&2)", 217, 100, 57, 10},
    {3030, BUTTON, PUSH, "Correzione immagine...", 287, 77, 87, 17},
    {1039, STATIC, TEXT, "Etichetta (&L):", 11, 135, 79, 8},
    {1040, STATIC, TEXT, "(Solo alfanumerici)", 11, 145, 78, 8},
    {1041, EDIT, FIELD, "", 97, 133, 340, 13},
    {1067, BUTTON, GROUPBOX, "+1 colore (&U)", 5, 157, 184, 73},
    {1068, BUTTON, GROUPBOX, "Stampa in rosso", 11, 169, 88, 40},
    {1069, BUTTON, RADIO_FIRST, "S\xEC (&E)", 15, 179, 43, 10},
    {1070, BUTTON, RADIO, "No (&O)", 15, 195, 46, 10},
    {1071, STATIC, TEXT, "Numero penna specificato in rosso (&A):", 11, 217, 135, 8},
    {1072, EDIT, FIELD, "", 153, 213, 29, 13},
    {116, STATIC, TEXT, "Numero di copie (&Y):", 203, 161, 81, 8},
    {114, EDIT, FIELD, "", 287, 157, 40, 13},
    {115, UPDOWN, SPIN, "", 315, 159, 11, 13},
    {1073, BUTTON, GROUPBOX, "Seleziona i dati generati", 203, 179, 110, 40},
    {1074, BUTTON, RADIO_FIRST, "RTL/GL2(&R)", 209, 191, 68, 10},
    {1075, BUTTON, RADIO, "NTRX+MMR(&V)", 209, 205, 71, 10},
    {1038, BUTTON, PUSH, "Versione...", 328, 185, 49, 14},
    {1076, BUTTON, PUSH, "Opzioni...", 113, 241, 50, 14},
    {1, BUTTON, DEFPUSH, "OK", 196, 241, 50, 14},
    {2, BUTTON, PUSH, "Annulla", 280, 241, 50, 14},
};

// DETAILCFG2_ITA: the same without the label field (1039 to 1041), and
// everything from the "+1 colore" group (1067) on 23 units higher.
std::vector<Item> SettingsItems()
{
    std::vector<Item> items;
    // Stays set once 1067 has been met, so the shift depends on table order: rows listed before
    // that group keep their place, and the group with all rows after it moves up.
    bool below = false;
    // A copy of each row, since ConfigItems is shared with the other dialog and must not change.
    // Of its 40 rows 37 remain.
    for (Item item : ConfigItems) {
        if (item.id == 1039 || item.id == 1040 || item.id == 1041)
            continue;
        if (item.id == 1067)
            below = true;
        // Row 1067 goes from y 157 to 134 and the OK button from 241 to 218. The frame itself is
        // 21 units lower, not 23: 242 against 263.
        if (below)
            item.y = static_cast<short>(item.y - 23);
        items.push_back(item);
    }
    return items;
}

// Used for both OPTIONCFG templates, which differ only in name and caption. Id 1008 also occurs in
// ConfigItems for another text: ids need to be distinct only within one dialog.
const std::vector<Item> FinisherItems = {
    {1081, BUTTON, GROUPBOX, "Piegatore (&F)", 5, 6, 297, 76},
    {1089, STATIC, TEXT, "Programma (&P)", 15, 20, 63, 8},
    {1096, COMBOBOX, LIST, "", 85, 20, 150, 130},
    {1008, STATIC, TEXT, "Margine (&M)", 15, 40, 65, 8},
    {1094, COMBOBOX, LIST, "", 85, 40, 150, 85},
    {1090, STATIC, TEXT, "Vass. di uscita (&O)", 15, 60, 64, 8},
    {1095, COMBOBOX, LIST, "", 85, 60, 150, 144},
    {1112, BUTTON, GROUPBOX, "Uscita manuale", 21, 90, 77, 40},
    {1114, BUTTON, RADIO_FIRST, "S\xEC (&1)", 39, 100, 49, 10},
    {1116, BUTTON, RADIO, "No(&0)", 39, 116, 46, 10},
    {1, BUTTON, DEFPUSH, "OK", 130, 103, 50, 14},
    {2, BUTTON, PUSH, "Annulla", 211, 103, 50, 14},
};

// Two rows have NO_ID, so only their position tells them apart.
const std::vector<Item> VersionItems = {
    {1, BUTTON, DEFPUSH, "OK", 157, 78, 44, 14},
    {501, STATIC, CTEXT, "Driver Tarvo NTRX+MMR, RTL/GL2", 4, 11, 286, 8},
    {NO_ID, STATIC, CTEXT, "Copyright \xA9 2026 Tarvo. Tutti i diritti riservati.", 0, 44, 293, 8},
    {NO_ID, STATIC, PICTURE, "#102", 91, 61, 43, 43},
};

// Sixteen controls followed by the tick marks, 36 in all. The pushes must keep the template's
// order of below, above, left and right, because the comparison goes by index.
std::vector<Item> ColorItems()
{
    std::vector<Item> items = {
        {3009, BUTTON, OWNERDRAW, "", 58, 15, 85, 79},
        {3000, STATIC, TEXT, "Entrata", 88, 107, 32, 11},
        {3002, STATIC, CTEXT, "Uscita", 16, 47, 30, 11},
        {3005, STATIC, TEXT, "0%", 54, 107, 13, 10},
        {3006, STATIC, RTEXT, "100%", 129, 107, 24, 10},
        {3007, STATIC, RTEXT, "0%", 30, 85, 17, 10},
        {3008, STATIC, RTEXT, "100%", 25, 7, 23, 8},
        {3015, BUTTON, GROUPBOX, "Controllo luminosit\xE0", 160, 14, 87, 70},
        {3016, STATIC, TEXT, "Saturazione", 187, 31, 43, 11},
        {3017, SCROLLBAR, VSCROLL, "", 165, 27, 16, 13},
        {3018, STATIC, TEXT, "Tinta", 187, 50, 36, 11},
        {3019, SCROLLBAR, VSCROLL, "", 165, 48, 16, 13},
        {3020, STATIC, TEXT, "Gamma", 187, 71, 44, 11},
        {3021, SCROLLBAR, VSCROLL, "", 165, 68, 16, 13},
        {3010, BUTTON, DEFPUSH, "Valore preimpostato", 159, 96, 86, 14},
        {3031, BUTTON, DEFPUSH, "OK", 98, 130, 41, 13},
    };
    // The twenty tick marks: five below, five above, five left, five right.
    const short below[] = {59, 78, 98, 119, 138};
    // Pairs of x and y, as the marks above the curve alternate between y 4 and 3, while those
    // below share y 97 and need only an x.
    const short above[][2] = {{59, 4}, {79, 3}, {98, 4}, {119, 3}, {139, 4}};
    const short left[] = {9, 27, 45, 67, 86};
    // Pairs again because the last mark sits one unit further left, at x 145.
    const short right[][2] = {{146, 8}, {146, 27}, {146, 45}, {146, 66}, {145, 87}};
    for (short x : below)
        items.push_back({NO_ID, STATIC, TEXT, "|", x, 97, 8, 9});
    for (const auto& p : above)
        items.push_back({NO_ID, STATIC, TEXT, "|", p[0], p[1], 8, 8});
    for (short y : left)
        items.push_back({NO_ID, STATIC, TEXT, "_", 50, y, 8, 9});
    for (const auto& p : right)
        items.push_back({NO_ID, STATIC, TEXT, "_", p[0], p[1], 8, 9});
    return items;
}

std::vector<Frame> Frames()
{
    // Built anew on each call, with the item tables copied into the frames. The names are in upper
    // case here; the resource lookup ignores case.
    return {
        {"DRIVERCFG2_ITA", MAIN_FRAME, "Tarvo 9150/9130 Wide Format - Configurazione", 4, 19, 443, 263,
         ConfigItems},
        {"DETAILCFG2_ITA", MAIN_FRAME, "Tarvo 9150/9130 Wide Format - Impostazione", 4, 19, 443, 242,
         SettingsItems()},
        {"OPTIONCFG1_ITA", MAIN_FRAME, "Tarvo 9150/9130 Wide Format - Opzioni di impostazione", 4, 19, 307,
         141, FinisherItems},
        {"OPTIONCFG2_ITA", MAIN_FRAME, "Tarvo 9150/9130 Wide Format - Opzioni di configurazione", 4, 19,
         307, 141, FinisherItems},
        {"DRV_VER_ITA", MAIN_FRAME, "Informazioni sul driver", 16, 16, 293, 114, VersionItems},
        {"IDD_COLOR_ITA", COLOR_FRAME, "", 0, 0, 252, 153, ColorItems()},
    };
}

// ---- Reading a DLGTEMPLATE ---------------------------------------------------------

// A reader over the template bytes that never reads past their end: a read
// beyond it sets `bad` and yields 0.
struct TemplateReader {
    // Borrowed from the loaded resource; the reader neither copies nor frees it.
    const uint8_t* data;
    size_t size;
    // Offset from the start of the template. AlignDword and the skip over creation data may move
    // it past `size`; the check in Word then catches the next read.
    size_t at = 0;
    // Never cleared once set. A failed read does not advance `at`, so later reads fail as well,
    // and testing it once after parsing is enough.
    bool bad = false;

    unsigned Word()
    {
        // A single byte left at the end also fails, since a word needs two.
        if (at + 2 > size) {
            bad = true;
            return 0;
        }
        // Low byte first: the bytes 34 12 give 0x1234.
        const unsigned value = data[at] | data[at + 1] << 8;
        at += 2;
        return value;
    }
    uint32_t Dword()
    {
        // The low word needs its own statement. Two Word calls within one expression could run in
        // either order and swap the halves.
        const uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    // Coordinates are signed, so a word of 0xFFFF becomes -1.
    short Short() { return static_cast<short>(Word()); }
    std::wstring String()
    {
        std::wstring text;
        // Ends at the terminating zero, which is consumed, or at the end of the data, where the
        // text read so far is returned and `bad` is set.
        for (unsigned c = Word(); c != 0 && !bad; c = Word())
            text.push_back(static_cast<wchar_t>(c));
        return text;
    }
    // A name or ordinal field: 0xFFFF then the ordinal, or a string.
    std::wstring NameOrOrdinal(int* ordinal)
    {
        *ordinal = 0;
        // Looks at the marker without consuming it, so that a field which is a string is still
        // read from its first character. An absent field is a single zero word and comes back as
        // an empty string with ordinal 0.
        if (at + 2 <= size && data[at] == 0xFF && data[at + 1] == 0xFF) {
            Word();
            *ordinal = static_cast<int>(Word());
            return {};
        }
        return String();
    }
    // Rounds up to a multiple of four, so 5 becomes 8 and 8 stays 8. The boundary counts from the
    // start of the template, not from its address in memory.
    void AlignDword() { at = (at + 3) & ~size_t{3}; }
};

// UTF-16 text of a template back to Windows-1252 bytes; "?" marks a
// character the code page lacks.
std::string ToCp1252(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    BOOL lossy = FALSE;
    std::string out(text.size() * 2 + 1, '\0');
    // WC_NO_BEST_FIT_CHARS stops Windows from replacing a missing character with a lookalike,
    // which would hide a wrong text. Such a character becomes "?" and sets `lossy` instead.
    const int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), "?", &lossy);
    out.resize(n > 0 ? n : 0);
    // Makes the comparison fail even where the expected text has a genuine "?" in that place.
    if (lossy)
        out += "<lossy>";
    return out;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    // Unsigned on purpose: with a signed char the byte E0 would be widened to a negative int and
    // print as FFFFFFE0, which does not fit the buffer's two digits, blank and terminator.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

struct ParsedItem {
    DWORD style;
    short x, y, cx, cy;
    int id;
    // 0 when the class is given by name; className is empty when it is given by ordinal.
    int classOrdinal;
    std::string className;
    std::string text;
    int textOrdinal;
};

struct ParsedTemplate {
    DWORD style;
    // The number the header claims; `items` holds fewer when the template breaks off early.
    int count;
    short x, y, cx, cy;
    int menuOrdinal;
    std::string menu, className, caption, font;
    int pointSize;
    std::vector<ParsedItem> items;
    bool bad;
};

// Walks the template once from front to back. Each field's position depends on the lengths of
// those before it, so every field must be read in turn, even the ones that are not kept.
ParsedTemplate Parse(const uint8_t* data, size_t size)
{
    TemplateReader r{data, size};
    ParsedTemplate t{};
    t.style = r.Dword();
    r.Dword();  // extended style
    t.count = static_cast<int>(r.Word());
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    int classOrdinal = 0;
    t.menu = ToCp1252(r.NameOrOrdinal(&t.menuOrdinal));
    t.className = ToCp1252(r.NameOrOrdinal(&classOrdinal));
    t.caption = ToCp1252(r.String());
    // The point size and font name exist only under this style bit. Reading them without it would
    // take the first control's bytes for a font.
    if (t.style & DS_SETFONT) {
        t.pointSize = static_cast<int>(r.Word());
        t.font = ToCp1252(r.String());
    }
    // Testing `bad` keeps a damaged count from adding thousands of zeroed records. The record in
    // which the data ran out is still added, so callers must look at `bad` first.
    for (int i = 0; i < t.count && !r.bad; ++i) {
        // Each item starts on a DWORD boundary, while the strings before it may end on any word.
        r.AlignDword();
        ParsedItem item{};
        item.style = r.Dword();
        r.Dword();  // extended style
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = static_cast<int>(r.Word());
        item.className = ToCp1252(r.NameOrOrdinal(&item.classOrdinal));
        item.text = ToCp1252(r.NameOrOrdinal(&item.textOrdinal));
        if (item.textOrdinal != 0)
            item.text = "#" + std::to_string(item.textOrdinal);
        // Length of the creation data after the text; zero means there is none and the next item
        // follows after the padding.
        const unsigned extra = r.Word();
        r.at += extra;
        t.items.push_back(item);
    }
    t.bad = r.bad;
    return t;
}

// The template of a dialog resource, found by name as the dialog manager
// finds it.
bool LoadTemplate(HMODULE module, const char* name, ParsedTemplate* out)
{
    // The cast lets RT_DIALOG, whose type follows the UNICODE setting, go to the ANSI function in
    // either build.
    HRSRC found = FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (found == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    // Points into the module's own image, so nothing is freed here. On failure `out` is left
    // untouched.
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    if (data == nullptr)
        return false;
    *out = Parse(data, SizeofResource(module, found));
    return true;
}

}  // namespace

TEST(DialogResources, EveryTemplateMatchesItsDesign)
{
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    for (const Frame& frame : Frames()) {
        SCOPED_TRACE(frame.name);
        ParsedTemplate t;
        ASSERT_TRUE(LoadTemplate(module, frame.name, &t)) << "resource " << frame.name;
        // Must come before the comparisons: a truncated template yields zeros, which would show up
        // as many misleading mismatches.
        ASSERT_FALSE(t.bad) << "the template ends inside a record";
        EXPECT_EQ(t.style, frame.style) << std::hex << "frame style";
        EXPECT_EQ(t.x, frame.x);
        EXPECT_EQ(t.y, frame.y);
        EXPECT_EQ(t.cx, frame.cx);
        EXPECT_EQ(t.cy, frame.cy);
        EXPECT_EQ(t.menuOrdinal, 0);
        EXPECT_EQ(t.menu, "") << "no menu";
        EXPECT_EQ(t.className, "") << "the dialog class";
        EXPECT_EQ(t.caption, frame.caption) << "caption";
        EXPECT_EQ(t.font, "MS Sans Serif");
        EXPECT_EQ(t.pointSize, 9);
        // Fatal, because the loop below indexes t.items by the expected position.
        ASSERT_EQ(t.items.size(), frame.items.size()) << "control count";
        for (size_t i = 0; i < frame.items.size(); ++i) {
            const Item& want = frame.items[i];
            const ParsedItem& got = t.items[i];
            SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(want.id) + " \"" +
                         want.text + "\"");
            EXPECT_EQ(got.id, want.id) << "id";
            if (want.classOrdinal == UPDOWN) {
                EXPECT_EQ(got.classOrdinal, 0) << "class by name";
                // Window class names are not case-sensitive, so the spelling in the resource may
                // differ in case from UPDOWN_CLASSA.
                EXPECT_STRCASEEQ(got.className.c_str(), UPDOWN_CLASSA) << "class";
            } else {
                EXPECT_EQ(got.classOrdinal, want.classOrdinal) << std::hex << "class ordinal";
            }
            EXPECT_EQ(got.style, want.style) << std::hex << "style";
            EXPECT_EQ(got.text, want.text) << "text bytes " << Hex(got.text);
            EXPECT_EQ(got.x, want.x) << "x";
            EXPECT_EQ(got.y, want.y) << "y";
            EXPECT_EQ(got.cx, want.cx) << "width";
            EXPECT_EQ(got.cy, want.cy) << "height";
        }
    }
}

TEST(DialogResources, NamesAreFoundInLowerCase)
{
    // The driver passes its resource names in lower case.
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    for (const char* name : {"detailcfg2_ita", "drivercfg2_ita", "optioncfg1_ita", "optioncfg2_ita",
                             "drv_ver_ita", "idd_color_ita"})
        EXPECT_NE(FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_DIALOG)), nullptr) << name;
}

TEST(DialogResources, ToneCurveSampleTextsAreCp1252)
{
    // The two texts with a byte above 0x7F, as UTF-16 in the template: the
    // code page of the resource source must have made U+00EC and U+00E0.
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    ParsedTemplate color, finisher;
    ASSERT_TRUE(LoadTemplate(module, "IDD_COLOR_ITA", &color));
    ASSERT_TRUE(LoadTemplate(module, "OPTIONCFG2_ITA", &finisher));
    // Item 7 is control 3015 and item 8 below is control 1114. Had the source been read in another
    // code page, the character would differ and give another byte or "<lossy>"; hex shows which
    // byte it was on any console.
    EXPECT_EQ(Hex(color.items[7].text), Hex("Controllo luminosit\xE0"));
    EXPECT_EQ(Hex(finisher.items[8].text), Hex("S\xEC (&1)"));
}

namespace {

struct BitmapCase {
    int id;
    int width, height;
};

// The BITMAPINFOHEADER, palette and pixels of a bitmap resource.
struct DibResource {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> palette;
    // Everything after the palette up to the end of the resource, rows still padded and in stored
    // order.
    std::vector<uint8_t> bits;
};

// A bitmap resource has no BITMAPFILEHEADER; it begins with the info header, then come the palette
// and the pixels.
bool LoadDib(HMODULE module, int id, DibResource* out)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (found == nullptr)
        return false;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER))
        return false;
    std::memcpy(&out->header, data, sizeof out->header);
    // Zero in biClrUsed means the full palette of the bit depth: 16 entries at 4 bits, 256 at 8,
    // and none above that.
    const int colours = out->header.biClrUsed ? static_cast<int>(out->header.biClrUsed)
                                              : (out->header.biBitCount <= 8 ? 1 << out->header.biBitCount : 0);
    // Taken from the header rather than from sizeof, as later header versions are longer. With 40
    // bytes and 16 entries the pixels start at 40 + 64 = 104.
    const size_t paletteAt = out->header.biSize;
    const size_t bitsAt = paletteAt + colours * sizeof(RGBQUAD);
    if (bitsAt > size)
        return false;
    out->palette.resize(colours);
    std::memcpy(out->palette.data(), data + paletteAt, colours * sizeof(RGBQUAD));
    out->bits.assign(data + bitsAt, data + size);
    return true;
}

// The palette index of pixel (x, y) of a 4-bit bottom-up DIB.
int Pixel4(const DibResource& dib, int x, int y)
{
    // Rows are padded to 32 bits. Width 85 needs 340 bits, hence 44 bytes; width 63 needs 252
    // bits, hence 32 bytes.
    const int rowBytes = ((dib.header.biWidth * 4 + 31) / 32) * 4;
    // y 0 is the bottom row of the picture, because a bottom-up DIB stores that row first.
    const size_t at = static_cast<size_t>(rowBytes) * y + x / 2;
    if (at >= dib.bits.size())
        return -1;
    // The left pixel of each pair is in the high four bits.
    return x % 2 == 0 ? dib.bits[at] >> 4 : dib.bits[at] & 0x0F;
}

}  // namespace

TEST(DialogResources, BitmapsHaveTheirSizesAndColours)
{
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    const BitmapCase cases[] = {{102, 85, 80}, {3032, 63, 52}};
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE("bitmap " + std::to_string(c.id));
        DibResource dib;
        ASSERT_TRUE(LoadDib(module, c.id, &dib));
        EXPECT_EQ(dib.header.biWidth, c.width);
        EXPECT_EQ(dib.header.biHeight, c.height) << "bottom-up, this many rows";
        EXPECT_EQ(dib.header.biBitCount, 4) << "16 colours";
        EXPECT_EQ(dib.header.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(dib.palette.size(), 16u);
        // And as the dialog code loads it: a bitmap of that size.
        HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(c.id));
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, c.width);
        EXPECT_EQ(info.bmHeight, c.height);
        // LoadBitmapA hands the bitmap to the caller, who must delete it.
        DeleteObject(bitmap);
    }

    // 3032 is black everywhere.
    DibResource background;
    ASSERT_TRUE(LoadDib(module, 3032, &background));
    int notBlack = 0;
    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 63; ++x) {
            const int index = Pixel4(background, x, y);
            ASSERT_GE(index, 0);
            const RGBQUAD& c = background.palette[index];
            // Judged by the palette colour, not the index, so black may sit at any index.
            if (c.rgbRed != 0 || c.rgbGreen != 0 || c.rgbBlue != 0)
                ++notBlack;
        }
    EXPECT_EQ(notBlack, 0) << "pixels of 3032 that are not black";

    // The logo is a picture, not a plain field: it uses several colours,
    // and its corners are the white background.
    DibResource logo;
    ASSERT_TRUE(LoadDib(module, 102, &logo));
    bool used[16] = {};
    int usedCount = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 85; ++x) {
            const int index = Pixel4(logo, x, y);
            ASSERT_GE(index, 0);
            // Counts distinct palette indices among the pixels used, not the entries the palette
            // defines.
            if (!used[index])
                ++usedCount;
            used[index] = true;
        }
    EXPECT_GE(usedCount, 5) << "colours in the logo";
    for (const auto& corner : {std::pair{0, 0}, std::pair{84, 0}, std::pair{0, 79}, std::pair{84, 79}}) {
        const RGBQUAD& c = logo.palette[Pixel4(logo, corner.first, corner.second)];
        EXPECT_EQ(RGB(c.rgbRed, c.rgbGreen, c.rgbBlue), RGB(255, 255, 255))
            << "corner " << corner.first << "," << corner.second;
    }
}
