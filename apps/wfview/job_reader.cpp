// The job reader: PJL, HP-GL/2 (with polyline encoding), HP-RTL raster and
// NTRX records, read construct by construct from the bytes.
#include "apps/wfview/job_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

namespace wfview {

const char* LanguageName(Language l) {
    switch (l) {
        case Language::RtlGl2: return "RTL/GL2 (PJL, HP-GL/2, HP-RTL raster with T.6)";
        case Language::PlainGl2: return "HP-GL/2";
        case Language::Ntrx: return "NTRX+MMR (NTRX records, T.6 raster)";
        default: return "unknown";
    }
}

namespace {

constexpr uint8_t ESC = 27;

// The largest raster block read: 2^31 pixels (256 MB of bits); a sheet of
// 1.3 x 1.3 m at 600 dpi is a quarter of it.
constexpr double kMaxBlockPixels = 2147483648.0;

// Bytes as two-digit hex with a blank between them, as in "9B 5E". The buffer just holds a blank,
// two digits and the closing zero.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Whole numbers print without decimals and others with three: 14 gives "14" and 12.5 gives
// "12.500". Very large values take the second form, cut by snprintf to the buffer.
std::string Num(double v) {
    char b[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(b, sizeof b, "%.0f", v);
    else std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

std::string Point(double x, double y) { return Num(x) + "," + Num(y); }

// A parameter as an int, limited to the int range (the job's numbers can
// have any number of digits).
int Int(double v) {
    // NaN is the one value unequal to itself. It has to be caught here, because clamp would pass
    // it on and the cast of a NaN to int is undefined.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// A printable rendering of one byte for messages.
std::string ByteText(uint8_t c) {
    // Blanks and control characters are given by their code alone, since they would not show
    // between quotes.
    char b[24];
    if (c >= 33 && c < 127) std::snprintf(b, sizeof b, "'%c' (0x%02X)", c, c);
    else std::snprintf(b, sizeof b, "byte 0x%02X", c);
    return b;
}

// HP-GL/2 default line types 1 to 8, in percent of the pattern length,
// alternating dash and gap and beginning with a dash.
const std::vector<double> kGl2LineTypes[9] = {
    {},
    {0, 100},
    {50, 50},
    {70, 30},
    {80, 10, 0, 10},
    {70, 10, 10, 10},
    {50, 10, 10, 10, 10, 10},
    {70, 10, 0, 10, 0, 10},
    {50, 10, 0, 10, 10, 10, 0, 10},
};

// The HP-GL/2 default palette after IN.
const Rgb kDefaultPens[8] = {{255, 255, 255}, {0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                             {255, 255, 0},   {0, 0, 255},   {255, 0, 255}, {0, 255, 255}};

// Thrown by Fail to leave nested reading functions at once. It carries nothing, because the offset
// and the message are already in result_.
struct Failure {};

// One pass over the bytes of a job. `pos_` is the single read position: each reading function
// starts at it, checks that its construct is complete, moves it past the construct, and then
// reports the bytes to Dump and Account. An error in the data leaves through Fail, so the
// functions need no error returns.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, const ReadOptions& options, Job& job)
        : d_(data), n_(size), opt_(options), job_(job) {}

    ReadResult Run() {
        // The caller's job is overwritten from the start. After a failure it still holds what was
        // read up to that point.
        job_ = Job();
        job_.totalBytes = static_cast<long long>(n_);
        job_.language = DetectLanguage(d_, n_);
        // Must follow the new Job and stand before the reading, since it fills the pen table
        // inside the job.
        ResetGl2();
        try {
            switch (job_.language) {
                case Language::RtlGl2: ReadPjlJob(); break;
                case Language::PlainGl2:
                    job_.unitsPerInch = 1016;
                    ReadGl2(false);
                    break;
                case Language::Ntrx:
                    job_.unitsPerInch = 400;
                    ReadNtrx();
                    break;
                default: Unrecognised();
            }
            // Settles the set-up bytes that are still waiting. This can be done only at the end,
            // when it is known that no mark follows.
            FinishSections();
            if (!notDrawn_.empty()) {
                std::string list;
                // The map is ordered by mnemonic, so the list comes out alphabetically, for
                // example "AA x2, CI x1".
                for (const auto& [mnemonic, count] : notDrawn_)
                    list += (list.empty() ? "" : ", ") + mnemonic + " x" + std::to_string(count);
                job_.problems.push_back("HP-GL/2 instructions read but not drawn in the preview: " + list);
            }
            if (opt_.progress) opt_.progress(n_, n_);
            result_.ok = true;
        } catch (const Failure&) {
            // Fail has already stored the offset and the message.
            result_.ok = false;
        } catch (const std::bad_alloc&) {
            result_.ok = false;
            // No construct reported this error, so the current read position stands for its place.
            result_.errorOffset = pos_;
            result_.error = "out of memory for what the job holds here";
        }
        return result_;
    }

private:
    // ---- Failure, dump, accounting -------------------------------------------
    [[noreturn]] void Fail(size_t offset, const std::string& what) {
        // Stores the first error and throws, so the code after a call to Fail can rely on the
        // condition it tested.
        result_.ok = false;
        result_.errorOffset = offset;
        result_.error = what;
        throw Failure{};
    }

    // The reported offset is where the cut construct begins, not the end of the file, because that
    // is the place to look at in the job.
    [[noreturn]] void Truncated(size_t start, const std::string& construct, const std::string& expected) {
        Fail(start, "the file ends at offset " + std::to_string(n_) + " inside " + construct + " begun at offset " +
                        std::to_string(start) + "; expected " + expected);
    }

    // Callers build `text` even when no dump is wanted; where it lists many points they test
    // opt_.dump themselves before adding them.
    void Dump(size_t offset, const std::string& text) {
        if (opt_.dump) opt_.dump(offset, text);
    }

    void Progress() {
        // Reports are at least 1 MiB of input apart. The loops may call this for each construct
        // without flooding the callback, and the first call reports at once because the limit
        // starts at 0.
        if (opt_.progress && pos_ >= nextProgress_) {
            opt_.progress(pos_, n_);
            nextProgress_ = pos_ + (1u << 20);
        }
    }

    enum class Part { Setup, Marks, Raster };
    // Counts the bytes [start, end) into the sections: set-up bytes before the
    // first mark are the prologue, those after the last mark the epilogue,
    // those in between belong to the vectors.
    void Account(size_t start, size_t end, Part part) {
        const long long bytes = static_cast<long long>(end - start);
        // Raster bytes have a total of their own and leave the waiting set-up bytes as they are.
        if (part == Part::Raster) {
            job_.rasterBytes += bytes;
            return;
        }
        // Whether set-up bytes are prologue, vectors or epilogue depends on what comes after them,
        // so they wait in pendingSetup_.
        if (part == Part::Setup) {
            pendingSetup_ += bytes;
            return;
        }
        // With 100 bytes of set-up, 50 of marks, 30 of set-up, 20 of marks and 10 of set-up, the
        // prologue is 100, the vectors 50 + 30 + 20 = 100, and the last 10 stay waiting for
        // FinishSections.
        if (!anyMark_) job_.prologueBytes += pendingSetup_;
        else job_.vectorBytes += pendingSetup_;
        pendingSetup_ = 0;
        anyMark_ = true;
        job_.vectorBytes += bytes;
    }

    void FinishSections() {
        // In a job without a mark there is no "after the last mark", so the waiting bytes count as
        // prologue.
        if (anyMark_) job_.epilogueBytes += pendingSetup_;
        else job_.prologueBytes += pendingSetup_;
        pendingSetup_ = 0;
    }

    void Ink(double x, double y) {
        // The first point sets both corners. Starting from 0,0 instead would stretch the extent to
        // the origin even when nothing is drawn there.
        if (!job_.hasInk) {
            job_.hasInk = true;
            job_.inkX0 = job_.inkX1 = x;
            job_.inkY0 = job_.inkY1 = y;
            return;
        }
        job_.inkX0 = std::min(job_.inkX0, x);
        job_.inkX1 = std::max(job_.inkX1, x);
        job_.inkY0 = std::min(job_.inkY0, y);
        job_.inkY1 = std::max(job_.inkY1, y);
    }

    void NoteDpi(int dpi) {
        // A linear search is enough for the few resolutions of a job and keeps them in the order
        // met.
        if (std::find(job_.rasterDpis.begin(), job_.rasterDpis.end(), dpi) == job_.rasterDpis.end())
            job_.rasterDpis.push_back(dpi);
    }

    [[noreturn]] void Unrecognised() {
        if (n_ == 0) Fail(0, "the file is empty; expected a job in RTL/GL2 (PJL, HP-GL/2) or NTRX+MMR");
        Fail(0, "neither language: the file begins with " + Hex(d_, std::min<size_t>(n_, 8)) +
                    "; expected ESC%-12345X or @PJL (RTL/GL2), an HP-GL/2 instruction, or an NTRX record (9B ...)");
    }

    // ---- PJL -------------------------------------------------------------------
    bool At(const char* s) const {
        const size_t len = std::strlen(s);
        // The length test comes first, so memcmp does not read past the end of the file.
        return pos_ + len <= n_ && std::memcmp(d_ + pos_, s, len) == 0;
    }

    // The outer level of a PJL job. It takes PJL lines, line ends and universal exits itself and
    // leaves the printer language to ReadGl2, which comes back at the next universal exit without
    // consuming it, or at the end of the file.
    void ReadPjlJob() {
        job_.unitsPerInch = 1016;
        while (pos_ < n_) {
            Progress();
            const size_t start = pos_;
            // This test must come before the one for a plain ESC, because the universal exit
            // starts with ESC as well. Its nine bytes are ESC and "%-12345X".
            if (At("\x1b%-12345X")) {
                pos_ += 9;
                Dump(start, "ESC%-12345X  universal exit language");
                Account(start, pos_, Part::Setup);
                inPrinterLanguage_ = false;
                continue;
            }
            const uint8_t c = d_[pos_];
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                ++pos_;
                Account(start, pos_, Part::Setup);
                continue;
            }
            if (At("@PJL")) {
                ReadPjlLine();
                continue;
            }
            if (c == ESC) {
                // A printer language may begin straight with an escape (ESC E, ESC%0B).
                inPrinterLanguage_ = true;
                ReadGl2(true);
                continue;
            }
            Fail(start, "expected @PJL, ESC%-12345X or the start of the printer language, found " + ByteText(c));
        }
        // The flag is set on entering a printer language and cleared by a universal exit, so it is
        // still set here when the file ended first. That is noted as a problem and does not fail
        // the reading.
        if (inPrinterLanguage_)
            job_.problems.push_back("the job does not end with ESC%-12345X after its printer language (a plot made only of images ends so)");
    }

    void ReadPjlLine() {
        const size_t start = pos_;
        // The search is limited to the rest of the file, so a line without a line feed is reported
        // as truncated.
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(d_ + pos_, '\n', n_ - pos_));
        if (lf == nullptr) Truncated(start, "the PJL line", "a line feed ending it");
        const size_t end = static_cast<size_t>(lf - d_) + 1;
        std::string line(reinterpret_cast<const char*>(d_ + start), end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The cast keeps bytes above 127 from looking negative, so accented letters pass while
        // real control characters are refused.
        for (char ch : line)
            if (static_cast<unsigned char>(ch) < 32 && ch != '\t')
                Fail(start, "control character in the PJL line; expected printable text up to CR LF");
        pos_ = end;
        job_.pjlLines.push_back(line);
        Dump(start, line);
        Account(start, pos_, Part::Setup);

        // Keywords are searched in an upper-case copy. It has the same length as the line, so a
        // position found in it is valid in the original, from which the job name is taken with its
        // case kept.
        std::string upper = line;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const size_t name = upper.find("JOB NAME=");
        if (name != std::string::npos) {
            std::string v = line.substr(name + 9);
            if (!v.empty() && v.front() == '"') {
                // A quoted name ends at its closing quote: from NAME="A B" X the job name is A B.
                // An unquoted name runs to the end of the line.
                v.erase(0, 1);
                const size_t q = v.find('"');
                if (q != std::string::npos) v.resize(q);
            }
            job_.pjlJobName = v;
        }
        const size_t copies = upper.find("COPIES=");
        // atoi stops at the first character that is no digit and gives 0 when there is no number.
        // A later COPIES overrides an earlier one.
        if (copies != std::string::npos) job_.copies = std::atoi(upper.c_str() + copies + 7);
        const size_t lang = upper.find("ENTER LANGUAGE=");
        if (lang != std::string::npos) {
            std::string l = upper.substr(lang + 15);
            while (!l.empty() && l.back() == ' ') l.pop_back();
            if (l != "HPGL2" && l != "RTL" && l != "PCL")
                Fail(start, "PJL ENTER LANGUAGE=" + line.substr(lang + 15) + ": expected HPGL2 or RTL");
            // Set before the language is read, so that a file ending inside it is noticed by
            // ReadPjlJob. The language begins right after this line's line feed.
            inPrinterLanguage_ = true;
            ReadGl2(true);
        }
    }

    // ---- HP-GL/2 ---------------------------------------------------------------
    void ResetGl2() {
        // Puts the HP-GL/2 state back to its defaults. Run calls it once before reading, and ESC E
        // and IN call it during the job.
        window_ = Clip();
        penX_ = penY_ = 0;
        penDown_ = false;
        absolute_ = true;
        scaled_ = false;
        pen_ = 1;
        // The default pen width of 0.35 mm, at 1016 / 25.4 = 40 plotter units per millimetre, is
        // 14 units.
        width_ = 0.35 * 40.0;
        lineType_ = 0;
        lineLength_ = 4;
        adaptive_ = false;
        transparent_ = true;
        inPolygon_ = false;
        fillType_ = 1;
        shading_ = 100;
        phase_ = 0;
        crMin_[0] = crMin_[1] = crMin_[2] = 0;
        crMax_[0] = crMax_[1] = crMax_[2] = 255;
        for (int i = 0; i < 256; ++i) {
            PenInfo& p = job_.pens[i];
            // A reset restores the colours, but which pens have drawn is a fact about the whole
            // job and has to survive it.
            const bool used = p.used;
            p = PenInfo();
            p.used = used;
            p.colour = i < 8 ? kDefaultPens[i] : Rgb{0, 0, 0};
            // The grey level is kept only when the three components agree: white gives 255, black
            // 0, and red gives -1.
            p.grey = (p.colour.r == p.colour.g && p.colour.g == p.colour.b) ? p.colour.r : -1;
        }
        // P1 and P2 go back to the sheet's corners unless the job has set them by IP. IN clears
        // haveIp_ before it calls this function; ESC E leaves it, so points set by IP stay in
        // force there.
        if (!haveIp_) {
            p1x_ = p1y_ = 0;
            p2x_ = job_.hasSheet ? job_.sheetX : 0;
            p2y_ = job_.hasSheet ? job_.sheetY : 0;
        }
    }

    // Reads HP-GL/2 (and the HP-RTL sections it switches into) until a
    // universal exit language (in a PJL job) or the end of the file.
    void ReadGl2(bool inPjlJob) {
        while (true) {
            Progress();
            while (pos_ < n_ && (d_[pos_] == ';' || d_[pos_] == ' ' || d_[pos_] == '\r' || d_[pos_] == '\n' ||
                                 d_[pos_] == '\t' || d_[pos_] == ',')) {
                ++pos_;
                // Separators are counted one byte at a time, so that the section totals cover them
                // too.
                Account(pos_ - 1, pos_, Part::Setup);
            }
            if (pos_ >= n_) return;
            const size_t start = pos_;
            const uint8_t c = d_[pos_];
            if (c == ESC) {
                // The position stays on the ESC so that ReadPjlJob sees the universal exit and
                // clears its flag. In a file without PJL the sequence goes on to ReadEscapeInGl2,
                // which refuses it.
                if (inPjlJob && At("\x1b%-12345X")) return;  // the PJL reader takes it
                ReadEscapeInGl2(inPjlJob);
                continue;
            }
            // Two letters are required before ReadInstruction is called, which reads both without
            // a check of its own.
            if (std::isalpha(c) && pos_ + 1 < n_ && std::isalpha(d_[pos_ + 1])) {
                ReadInstruction();
                continue;
            }
            if (std::isalpha(c) && pos_ + 1 >= n_) Truncated(start, "an HP-GL/2 mnemonic", "two letters");
            Fail(start, "expected an HP-GL/2 instruction (two letters), found " + ByteText(c));
        }
    }

    // One escape sequence, parsed by the PCL/HP-RTL grammar: ESC, a group
    // character and parameter character, then value-parameter pairs, the last
    // parameter in upper case. Returns its parts; `pos_` moves past it (but
    // not past the data of a W transfer).
    struct Escape {
        // The offset of the ESC, used to name the sequence in messages after `pos_` has moved on.
        size_t start;
        std::string text;  // printable form, "ESC*r1A"
        char group = 0, param = 0;
        struct Item {
            double value;
            bool hasValue;
            char letter;  // upper case
        };
        std::vector<Item> items;
    };

    Escape ReadEscape() {
        Escape e;
        e.start = pos_;
        if (pos_ + 1 >= n_) Truncated(pos_, "an escape sequence", "its characters");
        const uint8_t g = d_[pos_ + 1];
        // ESC E is complete in two bytes and has neither a parameter character nor values.
        if (g == 'E') {
            pos_ += 2;
            e.group = 'E';
            e.text = "ESC E";
            return e;
        }
        if (g == '.') {
            // A plotter device-control sequence: ESC . letter, then for most
            // letters parameters separated by ';' up to ':'.
            if (pos_ + 2 >= n_) Truncated(e.start, "the device-control sequence ESC .", "its letter");
            const uint8_t letter = d_[pos_ + 2];
            pos_ += 3;
            size_t end = pos_;
            while (end < n_ && end < pos_ + 80 && (std::isdigit(d_[end]) || d_[end] == ';' || d_[end] == ' ')) ++end;
            // The digits are taken as parameters only if a ':' closes them. Otherwise just the
            // three bytes ESC, '.' and the letter are consumed. The scan stops after 80 bytes, so
            // a long run of digits isn't swallowed in search of a colon.
            if (end < n_ && d_[end] == ':') pos_ = end + 1;
            e.group = '.';
            e.text = "ESC." + std::string(1, static_cast<char>(letter)) + std::string(reinterpret_cast<const char*>(d_ + e.start + 3), pos_ - e.start - 3);
            return e;
        }
        // This group has no parameter character: the value follows the percent sign directly, as
        // in ESC%0B.
        if (g == '%') {
            e.group = '%';
            pos_ += 2;
        } else if (g >= 0x21 && g <= 0x2F) {
            e.group = static_cast<char>(g);
            if (pos_ + 2 >= n_) Truncated(e.start, "an escape sequence", "its parameter character");
            const uint8_t p = d_[pos_ + 2];
            // The range 60 to 7E hex holds the lower-case letters and a few signs next to them.
            if (p < 0x60 || p > 0x7E)
                Fail(pos_ + 2, "escape sequence ESC" + std::string(1, static_cast<char>(g)) +
                                   ": expected a lower-case parameter character, found " + ByteText(p));
            e.param = static_cast<char>(p);
            pos_ += 3;
        } else {
            Fail(e.start, "expected an escape sequence (ESC E, ESC%, ESC* ...), found ESC and " + ByteText(g));
        }
        // Each round reads one value and its letter. ESC*r1152s800T gives the items 1152 S and 800
        // T, and the text "ESC*r1152S800T".
        while (true) {
            Escape::Item item{0, false, 0};
            const size_t numStart = pos_;
            if (pos_ < n_ && (d_[pos_] == '+' || d_[pos_] == '-')) ++pos_;
            while (pos_ < n_ && (std::isdigit(d_[pos_]) || d_[pos_] == '.')) ++pos_;
            if (pos_ > numStart) {
                item.hasValue = true;
                // The digits are copied into a string first, because the file's bytes have no
                // closing zero at which atof would stop.
                item.value = std::atof(std::string(reinterpret_cast<const char*>(d_ + numStart), pos_ - numStart).c_str());
            }
            if (pos_ >= n_) Truncated(e.start, "an escape sequence", "its closing upper-case parameter character");
            const uint8_t t = d_[pos_];
            ++pos_;
            if (t >= 0x60 && t <= 0x7E) {
                // Lower case means that another pair follows. Subtracting 20 hex gives the
                // upper-case letter, so later tests need just one form.
                item.letter = static_cast<char>(t - 0x20);
                e.items.push_back(item);
                continue;
            }
            // An upper-case character closes the sequence. For a W transfer `pos_` now stands on
            // the first byte of its data.
            if (t >= 0x40 && t <= 0x5E) {
                item.letter = static_cast<char>(t);
                e.items.push_back(item);
                break;
            }
            Fail(pos_ - 1, "escape sequence at offset " + std::to_string(e.start) +
                               ": expected a parameter character, found " + ByteText(t));
        }
        e.text = "ESC" + std::string(1, e.group) + (e.param ? std::string(1, e.param) : std::string());
        for (const auto& it : e.items) e.text += (it.hasValue ? Num(it.value) : std::string()) + it.letter;
        return e;
    }

    void ReadEscapeInGl2(bool inPjlJob) {
        const size_t start = pos_;
        Escape e = ReadEscape();
        if (e.group == '%' && e.items.size() == 1 && e.items[0].letter == 'A') {
            // Into HP-RTL; with value 1 the raster origin is the pen position.
            if (e.items[0].hasValue && e.items[0].value == 1) {
                // The pen position becomes the raster origin. With another value the origin of the
                // previous raster section stays, or 0,0 at first.
                capX_ = penX_;
                capY_ = penY_;
            }
            // Kept so that a file ending inside the raster section can be reported at the place
            // where the section began.
            rasterStart_ = start;
            Dump(start, e.text + "  enter HP-RTL, raster origin " + Point(capX_, capY_));
            Account(start, pos_, Part::Raster);
            // Comes back after ESC%0B, at a universal exit it has not consumed, or at the end of a
            // file without PJL. ReadGl2 then goes on from there.
            ReadRtl(inPjlJob);
            return;
        }
        // HP-GL/2 is already being read here, so this changes nothing apart from the byte counts.
        if (e.group == '%' && e.items.size() == 1 && e.items[0].letter == 'B') {
            Dump(start, e.text + "  enter HP-GL/2");
            Account(start, pos_, Part::Setup);
            return;
        }
        if (e.group == 'E') {
            Dump(start, "ESC E  reset");
            Account(start, pos_, Part::Setup);
            ResetGl2();
            return;
        }
        if (e.group == '.') {
            Dump(start, e.text + "  device control");
            Account(start, pos_, Part::Setup);
            return;
        }
        Fail(start, e.text + " in HP-GL/2: expected ESC%1A, ESC%0B or ESC%-12345X");
    }

    // Parameters of an ordinary instruction: numbers (and quoted strings)
    // separated by commas or spaces, up to ';', the next mnemonic, an escape
    // or the end of the file.
    struct Params {
        std::vector<double> nums;
        std::vector<std::string> strings;
    };

    // Collects numbers and quoted strings in two separate lists, so their order relative to each
    // other is lost; BP pairs them up again by kind.
    Params ReadParams(const std::string& mnemonic, size_t start) {
        Params p;
        while (pos_ < n_) {
            const uint8_t c = d_[pos_];
            // The ending character is left for ReadGl2, which skips a ';' and starts a new
            // construct at a letter or an ESC.
            if (c == ';' || c == ESC || std::isalpha(c)) break;
            if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos_;
                continue;
            }
            if (c == '"') {
                const uint8_t* q = static_cast<const uint8_t*>(std::memchr(d_ + pos_ + 1, '"', n_ - pos_ - 1));
                if (q == nullptr) Truncated(pos_, "the quoted text of " + mnemonic, "a closing double quote");
                // The text between the quotes is taken as it is, so a ';' or a letter inside it
                // does not end the instruction.
                p.strings.emplace_back(reinterpret_cast<const char*>(d_ + pos_ + 1), static_cast<size_t>(q - d_) - pos_ - 1);
                pos_ = static_cast<size_t>(q - d_) + 1;
                continue;
            }
            if (c == '+' || c == '-' || c == '.' || std::isdigit(c)) {
                const size_t numStart = pos_;
                // A sign starts a new number even without a separator: "10-5" is read as 10 and
                // then -5.
                if (c == '+' || c == '-') ++pos_;
                size_t digits = 0, dots = 0;
                while (pos_ < n_ && (std::isdigit(d_[pos_]) || d_[pos_] == '.')) {
                    if (d_[pos_] == '.') ++dots;
                    else ++digits;
                    ++pos_;
                }
                // Refuses a lone sign or point and numbers like "1.2.3", of which atof would
                // silently use the first part.
                if (digits == 0 || dots > 1)
                    Fail(numStart, mnemonic + " at offset " + std::to_string(start) + ": malformed number; expected digits with at most one decimal point");
                p.nums.push_back(std::atof(std::string(reinterpret_cast<const char*>(d_ + numStart), pos_ - numStart).c_str()));
                continue;
            }
            Fail(pos_, mnemonic + " at offset " + std::to_string(start) + ": expected a number, ',' or ';', found " + ByteText(c));
        }
        return p;
    }

    // User units to plotter units.
    void ToPlotter(double ux, double uy, double& x, double& y) const {
        // Without SC the job's numbers already are plotter units.
        if (!scaled_) {
            x = ux;
            y = uy;
            return;
        }
        // Maps the SC limits linearly onto P1 and P2. With SC limits 0 and 100 and P1, P2 at 0 and
        // 2000, the x value 25 becomes 25 * 2000 / 100 = 500. SC refuses equal limits, which keeps
        // the divisor from being zero.
        x = p1x_ + (ux - sx0_) * (p2x_ - p1x_) / (sx1_ - sx0_);
        y = p1y_ + (uy - sy0_) * (p2y_ - p1y_) / (sy1_ - sy0_);
    }
    // The same scale for a distance: neither the SC minimum nor P1 is added, and the caller adds
    // the pen position.
    void ToPlotterRel(double ux, double uy, double& x, double& y) const {
        if (!scaled_) {
            x = ux;
            y = uy;
            return;
        }
        x = ux * (p2x_ - p1x_) / (sx1_ - sx0_);
        y = uy * (p2y_ - p1y_) / (sy1_ - sy0_);
    }

    // Index of the current line type in the job's dash table, or -1 for a solid line. Type 0,
    // which a bare LT sets, and types beyond 8 count as solid.
    int CurrentDash() {
        if (lineType_ == 0) return -1;
        const int t = std::abs(lineType_);
        if (t > 8) return -1;
        // The pattern length is a percentage of the distance from P1 to P2. When both points
        // coincide, 40 inches stand in for it: 40640 units at 4 percent give a pattern of 1625.6
        // units, and type 2 then has a dash and a gap of 812.8 each.
        const double diag = std::hypot(p2x_ - p1x_, p2y_ - p1y_);
        const double patternLength = (diag > 0 ? diag : 1016 * 40) * lineLength_ / 100.0;
        DashPattern pattern;
        for (double pc : kGl2LineTypes[t]) pattern.lengths.push_back(pc * patternLength / 100.0);
        pattern.adaptive = adaptive_;
        return DashIndex(pattern);
    }

    // Drawing asks for this on each dashed segment, so equal patterns share one entry and the
    // table doesn't grow with the number of lines. Exact comparison works because the same state
    // gives the same numbers.
    int DashIndex(const DashPattern& pattern) {
        for (size_t i = 0; i < job_.dashes.size(); ++i)
            if (job_.dashes[i].lengths == pattern.lengths && job_.dashes[i].adaptive == pattern.adaptive)
                return static_cast<int>(i);
        job_.dashes.push_back(pattern);
        return static_cast<int>(job_.dashes.size() - 1);
    }

    // The length of one whole pattern, and 0 for a solid line; callers test for 0 before they take
    // a remainder by it.
    double DashLength(int dash) const {
        double total = 0;
        if (dash >= 0)
            for (double l : job_.dashes[static_cast<size_t>(dash)].lengths) total += l;
        return total;
    }

    // Moves the pen to (x, y) in plotter units, drawing when it is down.
    // Returns true when a segment was drawn.
    bool PenTo(double x, double y, bool down) {
        bool drew = false;
        // In polygon mode points go to the buffer. They are not counted as moves or segments and
        // add nothing to the extent until FP or EP uses them.
        if (inPolygon_) {
            // A pen-up move begins a sub-polygon at its point; the first draw
            // after PM0 or PM1 begins one at the pen position.
            if (!down) {
                // `xy` holds two numbers for each point, so half its size is the index of the
                // point about to be added.
                poly_.starts.push_back(poly_.xy.size() / 2);
            } else if (polyNewStart_) {
                poly_.starts.push_back(poly_.xy.size() / 2);
                poly_.xy.push_back(penX_);
                poly_.xy.push_back(penY_);
            }
            polyNewStart_ = false;
            poly_.xy.push_back(x);
            poly_.xy.push_back(y);
        } else if (down) {
            // A draw with pen 0 is counted and widens the extent, but it is not kept as a mark.
            ++job_.segmentCount;
            drew = true;
            Ink(penX_, penY_);
            Ink(x, y);
            if (pen_ >= 0 && pen_ < 256) job_.pens[pen_].used = true;
            const int dash = CurrentDash();
            if (opt_.keepMarks && pen_ != 0) {
                // The segment takes the phase it starts with, so it must be built before the phase
                // is moved on below.
                Segment s{penX_, penY_, x, y, width_, PenColour(pen_), dash, phase_, window_};
                job_.marks.push_back({Mark::SegmentMark, job_.segments.size()});
                job_.segments.push_back(s);
            }
            const double len = DashLength(dash);
            // Carries the dash pattern on into the next connected segment. With a pattern of 100
            // units, a phase of 30 and a segment of 250 units, the next one starts at 280 mod 100
            // = 80. Adaptive patterns are fitted to each segment and do not carry over.
            if (len > 0 && !adaptive_) phase_ = std::fmod(phase_ + std::hypot(x - penX_, y - penY_), len);
        } else {
            ++job_.moves;
            // A pen-up move breaks the line, so the pattern starts anew at the next draw.
            phase_ = 0;
        }
        penX_ = x;
        penY_ = y;
        return drew;
    }

    Rgb PenColour(int pen) const {
        if (pen < 0 || pen > 255) return Rgb{0, 0, 0};
        return job_.pens[pen].colour;
    }

    void ReadInstruction() {
        const size_t start = pos_;
        std::string m;
        // Mnemonics are accepted in either case and compared in upper case.
        m += static_cast<char>(std::toupper(d_[pos_]));
        m += static_cast<char>(std::toupper(d_[pos_ + 1]));
        pos_ += 2;
        // PE has its own coding, in which letters are digits, so it must be taken before
        // ReadParams, which would stop at the first letter.
        if (m == "PE") {
            ReadPolylineEncoded(start);
            return;
        }
        if (m == "SM" || m == "DT") {
            // A character parameter (the symbol, or the label terminator)
            // and for DT an optional mode.
            if (pos_ < n_ && d_[pos_] != ';') {
                if (m == "DT") labelEnd_ = d_[pos_];
                ++pos_;
            } else if (m == "DT") {
                // DT without a character restores ETX as the terminator.
                labelEnd_ = 3;
            }
            while (pos_ < n_ && d_[pos_] != ';' && d_[pos_] != ESC && !std::isalpha(d_[pos_])) ++pos_;
            Dump(start, m);
            Account(start, pos_, Part::Setup);
            return;
        }
        if (m == "LB") {
            // The text may hold semicolons, escapes and letters, so nothing but the terminator
            // ends it.
            const uint8_t* etx = static_cast<const uint8_t*>(std::memchr(d_ + pos_, labelEnd_, n_ - pos_));
            if (etx == nullptr) Truncated(start, "the LB label", "its terminator (ETX, 0x03, unless DT set another)");
            pos_ = static_cast<size_t>(etx - d_) + 1;
            // Three bytes of the construct are not text: the two letters LB and the terminator.
            // "LBAB" and ETX are 5 bytes with 2 characters.
            Dump(start, "LB  label text (" + std::to_string(pos_ - start - 3) + " characters)");
            ++notDrawn_["LB"];
            Account(start, pos_, Part::Marks);
            return;
        }
        const Params p = ReadParams(m, start);
        std::string text = m;
        for (size_t i = 0; i < p.strings.size(); ++i) text += " \"" + p.strings[i] + "\"";
        for (size_t i = 0; i < p.nums.size(); ++i) text += (i ? "," : " ") + Num(p.nums[i]);
        bool marked = false;
        // Each function tests for its own mnemonics and returns false for others, so the chain
        // stops at the first one that knows `m`. They may add to `text`, which is why the dump
        // comes after them.
        const bool read = Motion(m, p.nums, start, text, marked) || FrameAndScale(m, p.nums, start, text) ||
                          PenAndLine(m, p.nums, start, text) || PaletteAndPlot(m, p, start) ||
                          PolygonMode(m, p.nums, start, text, marked);
        // Read, but not drawn by the preview (CI, AA, RO, ...): named in the summary.
        if (!read && !(m == "PG" || m == "NP" || m == "LA" || m == "RF" || m == "MT" || m == "XF" || m == "WU"))
            ++notDrawn_[m];
        Dump(start, text);
        // Counted after the instruction has been carried out, since only then is it known whether
        // it drew something.
        Account(start, pos_, marked ? Part::Marks : Part::Setup);
    }

    // PU, PD, PA, PR: the pen state and mode, and the points they move through.
    // Returns false when `m` is not one of them.
    bool Motion(const std::string& m, const std::vector<double>& v, size_t start, std::string& text, bool& marked) {
        if (m == "PU" || m == "PD" || m == "PA" || m == "PR") {
            // An odd count would pair an x with the wrong y from there on, so it is refused before
            // a point is used.
            if (v.size() % 2 != 0)
                Fail(start, m + ": expected an even number of coordinates, found " + std::to_string(v.size()));
            // The state changes before the points are read, so PD draws through its own
            // coordinates. Without coordinates just the state changes.
            if (m == "PU") penDown_ = false;
            if (m == "PD") penDown_ = true;
            if (m == "PA") absolute_ = true;
            if (m == "PR") absolute_ = false;
            std::string where;
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                double x, y;
                if (absolute_) ToPlotter(v[i], v[i + 1], x, y);
                else {
                    // Relative pairs chain, because PenTo moves the pen after each one: from
                    // 100,100, "PR10,0,0,10" goes to 110,100 and then to 110,110.
                    ToPlotterRel(v[i], v[i + 1], x, y);
                    x += penX_;
                    y += penY_;
                }
                // One drawn segment is enough to count the whole instruction among the vectors. In
                // polygon mode PenTo returns false, so the points of the buffer count as set-up.
                marked |= PenTo(x, y, penDown_);
                where += std::string(i ? " " : "  ") + (penDown_ ? "draw " : "move ") + Point(x, y);
            }
            text += where;
        } else {
            return false;
        }
        return true;
    }

    // IN, DF, PS, IP, SC, IW: initialisation, the sheet, scaling and the window.
    // Returns false when `m` is not one of them.
    bool FrameAndScale(const std::string& m, const std::vector<double>& v, size_t start, std::string& text) {
        if (m == "IN" || m == "DF") {
            if (m == "IN") {
                // Has to be cleared first, because ResetGl2 puts P1 and P2 back on the sheet only
                // when this is false.
                haveIp_ = false;
                ResetGl2();
            }
        } else if (m == "PS") {
            if (v.size() >= 1) {
                // One number stands for a square sheet.
                const double a = v[0], b = v.size() > 1 ? v[1] : v[0];
                job_.hasSheet = true;
                // The plotter's X runs along the longer side of the sheet.
                job_.sheetX = std::max(a, b);
                job_.sheetY = std::min(a, b);
                // The order of the two sizes tells how raster lines lie. PS4000,3000 and
                // PS3000,4000 give the same 4000 x 3000 sheet, but in the first the lines run
                // along Y and in the second along X.
                linesAlongY_ = a > b;
                // Points set by IP take precedence over the sheet's corner.
                if (!haveIp_) {
                    p2x_ = job_.sheetX;
                    p2y_ = job_.sheetY;
                }
            }
        } else if (m == "IP") {
            if (v.size() == 4) {
                p1x_ = v[0];
                p1y_ = v[1];
                p2x_ = v[2];
                p2y_ = v[3];
                haveIp_ = true;
            } else if (v.size() == 2) {
                // With two numbers P1 moves and P2 follows at the same distance: from 0,0 and
                // 1000,800, IP100,50 gives 100,50 and 1100,850. The distance must be taken before
                // P1 is overwritten.
                const double dx = p2x_ - p1x_, dy = p2y_ - p1y_;
                p1x_ = v[0];
                p1y_ = v[1];
                p2x_ = v[0] + dx;
                p2y_ = v[1] + dy;
                haveIp_ = true;
            } else if (!v.empty()) {
                Fail(start, "IP: expected 2 or 4 numbers, found " + std::to_string(v.size()));
            }
        } else if (m == "SC") {
            if (v.empty()) {
                scaled_ = false;
            } else if (v.size() >= 4) {
                // Equal limits would make the divisor in ToPlotter and ToPlotterRel zero.
                if (v[0] == v[1] || v[2] == v[3]) Fail(start, "SC: expected a scale whose limits differ");
                sx0_ = v[0];
                sx1_ = v[1];
                sy0_ = v[2];
                sy1_ = v[3];
                scaled_ = true;
            } else {
                Fail(start, "SC: expected 4 or 5 numbers, found " + std::to_string(v.size()));
            }
        } else if (m == "IW") {
            // The old window goes first, so an IW without four numbers leaves clipping off.
            window_ = Clip();
            if (v.size() == 4) {
                double x0, y0, x1, y1;
                // The corners are converted at once, with the scale in force now, so a later SC or
                // IP doesn't move the window.
                ToPlotter(v[0], v[1], x0, y0);
                ToPlotter(v[2], v[3], x1, y1);
                // The two corners may come in either order, or be swapped by the scale; the clip
                // is stored with its minimum first.
                window_ = Clip{true, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
                // The summary shows the first window of the job; later ones still clip their marks
                // through window_.
                if (!job_.hasWindow) {
                    job_.hasWindow = true;
                    job_.windowX0 = std::min(x0, x1);
                    job_.windowY0 = std::min(y0, y1);
                    job_.windowX1 = std::max(x0, x1);
                    job_.windowY1 = std::max(y0, y1);
                }
                text += "  (plotter " + Point(x0, y0) + " to " + Point(x1, y1) + ")";
            }
        } else {
            return false;
        }
        return true;
    }

    // SP, PW, LT, TR: pen, width, line type and raster transparency.
    // Returns false when `m` is not one of them.
    bool PenAndLine(const std::string& m, const std::vector<double>& v, size_t start, std::string& text) {
        if (m == "SP") {
            // SP without a number selects pen 0, whose lines and fills are not kept as marks.
            pen_ = v.empty() ? 0 : Int(v[0]);
            if (pen_ < 0 || pen_ > 255) Fail(start, "SP" + Num(v[0]) + ": expected a pen number 0..255");
        } else if (m == "PW") {
            // The width is in millimetres: PW0.25 gives 0.25 * 40 = 10 plotter units.
            if (!v.empty()) width_ = v[0] * 1016.0 / 25.4;
            else width_ = 0.35 * 40.0;
            text += "  (" + Num(width_) + " plotter units)";
        } else if (m == "LT") {
            if (v.empty()) {
                lineType_ = 0;
            } else {
                lineType_ = Int(v[0]);
                // A negative type is the same pattern in its adaptive form. CurrentDash looks up
                // the pattern by the absolute value.
                adaptive_ = lineType_ < 0;
                // When the length is left out, the one from an earlier LT stays in force.
                if (v.size() > 1) lineLength_ = v[1];
            }
            phase_ = 0;
        } else if (m == "TR") {
            // A bare TR turns transparency on, as a nonzero number does; TR0 makes the rasters
            // that follow opaque.
            transparent_ = v.empty() || v[0] != 0;
        } else {
            return false;
        }
        return true;
    }

    // CR, PC, BP: the colour range, pen colours, and the plot name and copies.
    // Returns false when `m` is not one of them.
    bool PaletteAndPlot(const std::string& m, const Params& p, size_t start) {
        const std::vector<double>& v = p.nums;
        if (m == "CR") {
            if (v.size() == 6)
                for (int i = 0; i < 3; ++i) {
                    // CR gives the limits in pairs, minimum and maximum for red, then green, then
                    // blue.
                    crMin_[i] = v[2 * i];
                    crMax_[i] = v[2 * i + 1];
                }
        } else if (m == "PC") {
            if (v.size() == 4) {
                const int pen = Int(v[0]);
                if (pen < 0 || pen > 255) Fail(start, "PC: expected a pen number 0..255, found " + Num(v[0]));
                uint8_t rgb[3];
                for (int i = 0; i < 3; ++i) {
                    const double range = crMax_[i] - crMin_[i];
                    // Places the value between the CR limits. With limits 0 and 100, the value 50
                    // gives 0.5 and, rounded, 128. Reversed limits work too, since both
                    // differences change sign, and equal limits give 0 instead of a division by
                    // zero.
                    double t = range != 0 ? (v[1 + i] - crMin_[i]) / range : 0;
                    t = std::clamp(t, 0.0, 1.0);
                    rgb[i] = static_cast<uint8_t>(std::lround(t * 255));
                }
                PenInfo& info = job_.pens[pen];
                info.defined = true;
                info.colour = {rgb[0], rgb[1], rgb[2]};
                info.grey = (rgb[0] == rgb[1] && rgb[1] == rgb[2]) ? rgb[0] : -1;
            }
        } else if (m == "BP") {
            // Pairs of kind and value: 1 the plot name, 2 the copies.
            size_t si = 0;
            // Strings are in a list of their own, so `v` holds kinds and numeric values alone. For
            // BP1,"A",2,3 it is 1, 2, 3: kind 1 takes the string A, and kind 2 takes the 3 as the
            // number of copies.
            for (size_t i = 0; i < v.size(); ++i) {
                const int kind = Int(v[i]);
                if (kind == 1 && si < p.strings.size()) job_.label = p.strings[si++];
                else if (kind == 2 && i + 1 < v.size()) job_.copies = Int(v[++i]);
                else if (kind != 1 && i + 1 < v.size()) ++i;
            }
        } else {
            return false;
        }
        return true;
    }

    // PM, FT, FP, EP: the polygon buffer, fill type, fill and edge.
    // Returns false when `m` is not one of them.
    bool PolygonMode(const std::string& m, const std::vector<double>& v, size_t start, std::string& text, bool& marked) {
        if (m == "PM") {
            const int mode = v.empty() ? 0 : Int(v[0]);
            if (mode == 0) {
                // PM0 empties the buffer, PM1 makes the next draw begin another sub-polygon, and
                // PM2 closes the buffer. The buffer outlives PM2, so FP and EP can both use the
                // same polygon.
                inPolygon_ = true;
                poly_ = Polygon();
                polyNewStart_ = true;
            } else if (mode == 1) {
                polyNewStart_ = true;
            } else if (mode == 2) {
                inPolygon_ = false;
                havePolygon_ = !poly_.xy.empty();
            } else {
                Fail(start, "PM" + Num(v[0]) + ": expected PM0, PM1 or PM2");
            }
        } else if (m == "FT") {
            fillType_ = v.empty() ? 1 : Int(v[0]);
            // A percentage applies to fill type 10 alone; the other types are drawn at the pen's
            // full colour.
            shading_ = (fillType_ == 10 && v.size() > 1) ? v[1] : 100;
        } else if (m == "FP") {
            // The buffer is still being filled here, so there is no closed polygon to paint.
            if (inPolygon_) Fail(start, "FP inside polygon mode: expected PM2 first");
            if (havePolygon_) {
                ++job_.polygonCount;
                marked = true;
                if (pen_ >= 0 && pen_ < 256) job_.pens[pen_].used = true;
                for (size_t i = 0; i + 1 < poly_.xy.size(); i += 2) Ink(poly_.xy[i], poly_.xy[i + 1]);
                if (opt_.keepMarks && pen_ != 0) {
                    // A copy, because the buffer must stay whole for an EP or another FP after
                    // this one.
                    Polygon fill = poly_;
                    fill.clip = window_;
                    fill.colour = PenColour(pen_);
                    if (fillType_ == 10) {
                        // Mixes the pen's colour with white. A black pen at 50 percent gives 255 -
                        // 255 * 0.5 = 127.5, cut to 127; at 100 the colour stays as it is and at 0
                        // it becomes white.
                        const double t = std::clamp(shading_, 0.0, 100.0) / 100.0;
                        fill.colour.r = static_cast<uint8_t>(255 - (255 - fill.colour.r) * t);
                        fill.colour.g = static_cast<uint8_t>(255 - (255 - fill.colour.g) * t);
                        fill.colour.b = static_cast<uint8_t>(255 - (255 - fill.colour.b) * t);
                    }
                    job_.marks.push_back({Mark::PolygonMark, job_.polygons.size()});
                    job_.polygons.push_back(std::move(fill));
                }
                text += "  fill " + std::to_string(poly_.xy.size() / 2) + " points with pen " + std::to_string(pen_);
            }
        } else if (m == "EP") {
            if (havePolygon_) {
                marked = true;
                // Tracing the outline moves the pen, so its position is saved here and put back
                // afterwards; relative moves after EP then start from where they would have
                // without it.
                const double sx = penX_, sy = penY_;
                for (size_t s = 0; s < poly_.starts.size(); ++s) {
                    const size_t a = poly_.starts[s];
                    // A sub-polygon ends where the next one starts, and the last one at the end of
                    // the buffer.
                    const size_t b = s + 1 < poly_.starts.size() ? poly_.starts[s + 1] : poly_.xy.size() / 2;
                    if (b <= a) continue;
                    // The pen is set directly instead of through PenTo, so going to the first
                    // corner isn't counted as a move.
                    penX_ = poly_.xy[2 * a];
                    penY_ = poly_.xy[2 * a + 1];
                    // Runs one step beyond the last point, where k falls back to the first one and
                    // closes the outline: for points 0, 1 and 2 it draws to 1, 2 and 0.
                    for (size_t i = a + 1; i <= b; ++i) {
                        const size_t k = i < b ? i : a;
                        PenTo(poly_.xy[2 * k], poly_.xy[2 * k + 1], true);
                    }
                }
                penX_ = sx;
                penY_ = sy;
            }
        } else {
            return false;
        }
        return true;
    }

    // PE: flags and base-32 (seven-bit) or base-64 (eight-bit) numbers up to ';'.
    void ReadPolylineEncoded(size_t start) {
        // Reads one PE instruction up to its ';'. Numbers arrive in x, y pairs and are relative
        // pen-down draws unless a flag before the pair says otherwise. Flags and digits can't be
        // confused, because the digits start at code 63, above '7', ':', '<', '=' and '>'.
        bool sevenBit = false, penUpNext = false, absoluteNext = false;
        int pendingKind = 0;  // 0 coordinate, 1 pen number after ':', 2 fraction bits after '>'
        int fractionBits = 0;
        bool haveX = false;
        double ux = 0;
        bool xAbsolute = false, xPenUp = false;
        bool marked = false;
        std::string text = "PE";
        std::string coords;
        size_t points = 0;
        while (true) {
            if (pos_ >= n_) Truncated(start, "the PE instruction", "';' ending it");
            const uint8_t c = d_[pos_];
            if (c == ';') {
                ++pos_;
                break;
            }
            // An ESC is neither a flag nor a digit; naming the unclosed PE tells more than a
            // complaint about a bad digit would.
            if (c == ESC) Fail(pos_, "the PE instruction begun at offset " + std::to_string(start) + " is not closed: expected ';' before the escape");
            if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                ++pos_;
                continue;
            }
            if (c == '7') {
                // Holds until this instruction ends and changes both the digits accepted and the
                // bits in each.
                sevenBit = true;
                job_.pe7 = true;
                text += "7";
                ++pos_;
                continue;
            }
            if (c == '<' || c == '=' || c == ':' || c == '>') {
                // Flags belong to a whole pair, so one that stands between x and y is refused.
                if (haveX) Fail(pos_, "PE at offset " + std::to_string(start) + ": flag " + ByteText(c) + " between x and y; expected the y coordinate");
                if (c == '<') penUpNext = true;
                if (c == '=') absoluteNext = true;
                if (c == ':') pendingKind = 1;
                if (c == '>') pendingKind = 2;
                ++pos_;
                continue;
            }
            // A number: digits least significant first, the last one terminating.
            const size_t numStart = pos_;
            uint64_t value = 0;
            int shift = 0;
            // Digits carry 5 bits in the seven-bit form and 6 in the eight-bit form, lowest digits
            // first.
            const int bits = sevenBit ? 5 : 6;
            while (true) {
                if (pos_ >= n_) Fail(numStart, "truncated PE number at offset " + std::to_string(numStart) + ": the file ends before its terminating digit");
                const uint8_t b = d_[pos_];
                const bool plainRange = b >= 63 && b <= 126;
                bool terminal, digit;
                int v;
                if (sevenBit) {
                    // Codes 63 to 94 are digits with more to follow, and 95 to 126 are final ones;
                    // both stand for 0 to 31.
                    digit = plainRange;
                    terminal = b >= 95;
                    v = terminal ? b - 95 : b - 63;
                } else {
                    // Codes 63 to 126 are digits with more to follow, and 191 to 254 are final
                    // ones; both stand for 0 to 63.
                    digit = plainRange || (b >= 191 && b <= 254);
                    terminal = b >= 191;
                    v = terminal ? b - 191 : b - 63;
                }
                if (!digit) {
                    if (pos_ == numStart)
                        Fail(pos_, "PE at offset " + std::to_string(start) + ": " + ByteText(b) + " is not a flag or a " +
                                       (sevenBit ? "seven" : "eight") + "-bit digit");
                    Fail(numStart, "truncated PE number at offset " + std::to_string(numStart) + ": " + ByteText(b) +
                                       " at offset " + std::to_string(pos_) + " comes before its terminating digit");
                }
                // Allows eight digits of 5 bits or six of 6 bits, at most 40 bits, so the shift
                // below stays well inside the 64-bit value.
                if (shift > 35) Fail(numStart, "PE number at offset " + std::to_string(numStart) + " has too many digits for a 32-bit value");
                value |= static_cast<uint64_t>(v) << shift;
                shift += bits;
                ++pos_;
                if (terminal) break;
            }
            // The lowest bit is the sign and the rest the size. In the eight-bit form the bytes 79
            // and 197 are the digits 16 and 6, so the value is 16 + 6 * 64 = 400 and the number
            // 200; 401 would be -200.
            const double number = (value & 1) ? -static_cast<double>(value >> 1) : static_cast<double>(value >> 1);
            // The number after ':' is a pen and not a coordinate, so it must not take part in the
            // pairing of x and y.
            if (pendingKind == 1) {
                pen_ = Int(number);
                if (pen_ < 0 || pen_ > 255) Fail(numStart, "PE pen selection: expected a pen 0..255, found " + Num(number));
                text += " :" + std::to_string(pen_);
                pendingKind = 0;
                continue;
            }
            if (pendingKind == 2) {
                fractionBits = Int(number);
                // The limit keeps the shift by fractionBits within an int.
                if (fractionBits < 0 || fractionBits > 26) Fail(numStart, "PE fraction bits: expected 0..26, found " + Num(number));
                pendingKind = 0;
                continue;
            }
            // With 2 fraction bits the number 10 means 10 / 4 = 2.5. The setting holds for the
            // rest of the instruction.
            const double scaled = number / static_cast<double>(1 << fractionBits);
            // The x value waits together with its flags until y arrives, because the scaling needs
            // both.
            if (!haveX) {
                ux = scaled;
                haveX = true;
                xAbsolute = absoluteNext;
                xPenUp = penUpNext;
                continue;
            }
            haveX = false;
            // The flags serve one pair; the next is again relative and drawn unless it has flags
            // of its own.
            absoluteNext = false;
            penUpNext = false;
            double x, y;
            if (xAbsolute) ToPlotter(ux, scaled, x, y);
            else {
                ToPlotterRel(ux, scaled, x, y);
                x += penX_;
                y += penY_;
            }
            const bool down = !xPenUp;
            marked |= PenTo(x, y, down);
            // The pen stays as the last point left it, and a PA or PR that follows goes on from
            // that state.
            penDown_ = down;
            ++points;
            if (opt_.dump) coords += std::string(" ") + (down ? "" : "<") + Point(x, y);
        }
        // The ';' has been consumed already, so the error points one byte back.
        if (haveX) Fail(pos_ - 1, "PE at offset " + std::to_string(start) + ": ';' after an x coordinate; expected the y coordinate");
        if (sevenBit) text += "  seven-bit";
        else {
            text += "  eight-bit";
            job_.pe8 = true;
        }
        text += ", " + std::to_string(points) + " points (< = move):" + coords;
        Dump(start, text);
        Account(start, pos_, marked ? Part::Marks : Part::Setup);
    }

    // ---- HP-RTL ----------------------------------------------------------------
    void ReadRtl(bool inPjlJob) {
        // These settings start afresh at each entry into raster mode. The resolution is a member
        // instead and carries over from one section to the next.
        int compression = 0;
        int sourceWidth = -1, sourceHeight = -1;
        bool rasterOn = false;
        int row = 0;
        while (true) {
            Progress();
            if (pos_ >= n_) {
                // A PJL job has to close its raster section, while a file without PJL may simply
                // end in it.
                if (inPjlJob) Truncated(rasterStart_, "HP-RTL raster mode", "ESC%0B or ESC%-12345X");
                return;
            }
            const size_t start = pos_;
            if (d_[pos_] != ESC) Fail(start, "in HP-RTL: expected an escape sequence, found " + ByteText(d_[pos_]));
            // Tested before ReadEscape so that the sequence is left in place for ReadPjlJob.
            if (At("\x1b%-12345X")) {
                if (!inPjlJob) Fail(start, "ESC%-12345X in a file without PJL");
                return;
            }
            Escape e = ReadEscape();
            if (e.group == '%') {
                if (e.items.size() == 1 && e.items[0].letter == 'B') {
                    Dump(start, e.text + "  back to HP-GL/2");
                    Account(start, pos_, Part::Raster);
                    return;
                }
                Fail(start, e.text + " in HP-RTL: expected ESC%0B or ESC%-12345X");
            }
            if (e.group == 'E') {
                Dump(start, "ESC E  reset");
                Account(start, pos_, Part::Raster);
                continue;
            }
            std::string note;
            // One sequence can hold several settings, and they take effect in the order written;
            // the dump shows the note of the last one.
            for (const auto& it : e.items) {
                const int value = it.hasValue ? Int(it.value) : 0;
                if (e.group == '*' && e.param == 't' && it.letter == 'R') {
                    if (value <= 0) Fail(start, e.text + ": expected a positive resolution");
                    dpi_ = value;
                    note = "  resolution " + std::to_string(value) + " dpi";
                } else if (e.group == '*' && e.param == 'r' && it.letter == 'S') {
                    sourceWidth = value;
                    note = "  source width " + std::to_string(value);
                } else if (e.group == '*' && e.param == 'r' && it.letter == 'T') {
                    sourceHeight = value;
                    note = "  source height " + std::to_string(value);
                } else if (e.group == '*' && e.param == 'r' && it.letter == 'A') {
                    rasterOn = true;
                    // Rows are counted from the start of each raster, so its first block lies at
                    // the origin again.
                    row = 0;
                    note = "  start raster at " + Point(capX_, capY_);
                } else if (e.group == '*' && e.param == 'r' && (it.letter == 'C' || it.letter == 'B')) {
                    rasterOn = false;
                    note = "  end raster";
                } else if (e.group == '*' && e.param == 'b' && it.letter == 'M') {
                    compression = value;
                    note = "  compression method " + std::to_string(value);
                } else if (e.group == '*' && e.param == 'b' && it.letter == 'Y') {
                    // Skips rows without data: the next block lands `value` lines further on.
                    row += value;
                } else if (it.letter == 'W') {
                    ReadTransfer(start, e, value, compression, sourceWidth, sourceHeight, rasterOn, row);
                    note.clear();
                    // ReadTransfer has already dumped and counted this sequence with its data, so
                    // the empty text keeps it from being counted twice below.
                    e.text.clear();
                }
            }
            if (!e.text.empty()) {
                Dump(start, e.text + note);
                Account(start, pos_, Part::Raster);
            }
        }
    }

    // Takes the data after a W and turns it into one raster block. `row` belongs to ReadRtl and is
    // moved on by the lines placed, so successive transfers lie one after the other.
    void ReadTransfer(size_t start, const Escape& e, int count, int compression, int sourceWidth, int sourceHeight,
                      bool rasterOn, int& row) {
        if (count < 0) Fail(start, e.text + ": expected a byte count of 0 or more");
        const size_t dataStart = pos_;
        // Compared with what remains, and before `pos_` moves, so the position can't pass the end
        // of the file.
        if (static_cast<size_t>(count) > n_ - pos_)
            Fail(start, e.text + ": the block announces " + std::to_string(count) + " bytes, but the file ends " +
                            std::to_string(n_ - pos_) + " bytes after it (offset " + std::to_string(n_) + ")");
        pos_ += static_cast<size_t>(count);
        // Data of other commands is skipped by its count, with no attempt to read it.
        if (!(e.group == '*' && e.param == 'b')) {
            Dump(start, e.text + "  " + std::to_string(count) + " data bytes");
            Account(start, pos_, Part::Raster);
            return;
        }
        if (!rasterOn) Fail(start, e.text + ": raster data outside ESC*r1A ... ESC*rC; expected ESC*r1A first");
        // A job that gives no resolution is taken as 300 dpi.
        if (dpi_ <= 0) dpi_ = 300;
        // Plotter units for one pixel: 1016 / 400 = 2.54 at 400 dpi.
        const double s = job_.unitsPerInch / dpi_;
        RasterBlock block;
        std::string info;
        if (compression == 8) {
            if (count < 4) Fail(start, e.text + ": a T.6 block needs its 4-byte line width, found " + std::to_string(count) + " bytes");
            // The width stands before the T.6 data, high byte first: 00 00 04 80 is 1152 pixels.
            const int width = static_cast<int>((static_cast<uint32_t>(d_[dataStart]) << 24) | (d_[dataStart + 1] << 16) |
                                               (d_[dataStart + 2] << 8) | d_[dataStart + 3]);
            if (width <= 0 || width > (1 << 20)) Fail(dataStart, e.text + ": line width " + std::to_string(width) + " out of range; expected 1 to 1048576");
            // A negative source width means that the job has not given one, and then the block's
            // own width stands.
            if (sourceWidth >= 0 && width != sourceWidth)
                Fail(dataStart, e.text + ": the block's line width " + std::to_string(width) + " differs from the source width " + std::to_string(sourceWidth));
            if (sourceHeight <= 0) Fail(start, e.text + ": a T.6 block needs the line count (ESC*r#T) first");
            // Multiplied as doubles, since the product of two ints could overflow before it is
            // compared.
            if (static_cast<double>(width) * sourceHeight > kMaxBlockPixels)
                Fail(start, e.text + ": a block of " + std::to_string(width) + " x " + std::to_string(sourceHeight) +
                                " pixels is beyond what is read (" + std::to_string(static_cast<long long>(kMaxBlockPixels)) + " pixels)");
            std::string error;
            // Without decoding, the announced line count is trusted; otherwise the decoder's count
            // replaces it.
            int lines = sourceHeight;
            if (opt_.decodeRaster || opt_.keepMarks) {
                lines = DecodeT6Block(d_ + dataStart + 4, static_cast<size_t>(count) - 4, width, sourceHeight,
                                      &block.bits, error);
                if (!error.empty())
                    Fail(dataStart + 4, "T.6 block of " + std::to_string(count - 4) + " bytes (" + std::to_string(width) + " x " +
                                            std::to_string(sourceHeight) + "), rejected by libtiff: " + error);
            }
            block.width = width;
            block.lines = lines;
            info = "  T.6 block " + std::to_string(count - 4) + " bytes, " + std::to_string(width) + " x " +
                   std::to_string(sourceHeight) + " pixels, " + std::to_string(lines) + " lines decoded";
        } else if (compression == 0) {
            // One uncompressed row holds eight pixels in each byte, so its width follows from the
            // byte count.
            block.width = count * 8;
            block.lines = 1;
            if (opt_.keepMarks) block.bits.assign(d_ + dataStart, d_ + pos_);
            info = "  uncompressed row of " + std::to_string(count) + " bytes";
        } else {
            Fail(start, e.text + ": compression method " + std::to_string(compression) + " is not read; expected 0 or 8 (T.6)");
        }
        // Lines run across the sheet's width, one after the other along its length.
        if (linesAlongY_) {
            // Here a line runs upward along Y and the next one lies further along X. With 2.54
            // units to a pixel, row 10 starts 25.4 units to the right of the origin.
            block.ox = capX_ + row * s;
            block.oy = capY_;
            block.alongX = 0, block.alongY = s;
            block.advanceX = s, block.advanceY = 0;
        } else {
            block.ox = capX_;
            block.oy = capY_ + row * s;
            // Here the pixels of a line run towards smaller X and the lines advance upward, the
            // first arrangement turned by a quarter.
            block.alongX = -s, block.alongY = 0;
            block.advanceX = 0, block.advanceY = s;
        }
        info += " at " + Point(block.ox, block.oy);
        // The next transfer starts below this block's lines.
        row += block.lines;
        AddRaster(std::move(block));
        NoteDpi(dpi_);
        Dump(start, e.text + info);
        Account(start, pos_, Part::Raster);
    }

    // The lines and pixels of a decoded block that hold a black dot: lines
    // firstLine .. endLine - 1, pixels firstPixel .. endPixel - 1 (an empty
    // range when none does).
    static void DotExtent(const RasterBlock& block, int& firstLine, int& endLine, int& firstPixel, int& endPixel) {
        const size_t stride = (static_cast<size_t>(block.width) + 7) / 8;
        // Starts from an inverted range, so that min and max accept the first dot found and a
        // block without dots stays empty.
        firstLine = block.lines, endLine = 0, firstPixel = block.width, endPixel = 0;
        // The second condition stops at the last complete row when `bits` holds fewer rows than
        // `lines` says.
        for (int y = 0; y < block.lines && (static_cast<size_t>(y) + 1) * stride <= block.bits.size(); ++y) {
            const uint8_t* row = block.bits.data() + static_cast<size_t>(y) * stride;
            size_t a = 0, b = stride;
            while (a < stride && row[a] == 0) ++a;
            // A white row has no dot to find; the bit loops below need a nonzero byte in order to
            // end.
            if (a == stride) continue;
            while (b > a && row[b - 1] == 0) --b;
            // First the outer bytes, then the outer bits. For the row 00 18 00 the nonzero byte
            // spans pixels 8 to 15; its set bits narrow that to lo = 11 and hi = 13, so pixels 11
            // and 12 are black.
            int lo = static_cast<int>(a * 8), hi = static_cast<int>(b * 8);
            while ((row[lo / 8] & (0x80 >> (lo % 8))) == 0) ++lo;
            while ((row[(hi - 1) / 8] & (0x80 >> ((hi - 1) % 8))) == 0) --hi;
            firstLine = std::min(firstLine, y);
            endLine = y + 1;
            firstPixel = std::min(firstPixel, lo);
            // Bits after the line's last pixel are padding of the byte and may not widen the
            // range.
            endPixel = std::max(endPixel, std::min(hi, block.width));
        }
    }

    // Counts a block, adds its dots to the extent and keeps it if marks are wanted. HP-RTL and
    // NTRX both come here once the block's place and directions are set.
    void AddRaster(RasterBlock&& block) {
        ++job_.rasterCount;
        job_.rasterLines += block.lines;
        block.transparent = transparent_;
        // The block's marks: its black dots when it was decoded (the white
        // padding after a line's pixels, and an erasing white block, mark
        // nothing), else the whole area it covers.
        int firstLine = 0, endLine = block.lines, firstPixel = 0, endPixel = block.width;
        // `bits` is empty when the block was not decoded; the whole area then counts.
        if (!block.bits.empty()) DotExtent(block, firstLine, endLine, firstPixel, endPixel);
        if (endLine > firstLine && endPixel > firstPixel) {
            // Two opposite corners are enough for Ink. The end values lie one past the last dot,
            // so the second corner is that pixel's far edge.
            Ink(block.ox + block.alongX * firstPixel + block.advanceX * firstLine,
                block.oy + block.alongY * firstPixel + block.advanceY * firstLine);
            Ink(block.ox + block.alongX * endPixel + block.advanceX * endLine,
                block.oy + block.alongY * endPixel + block.advanceY * endLine);
        }
        // When blocks were decoded just for checking, their pixels are no longer needed after the
        // extent is known.
        if (!opt_.keepMarks) block.bits.clear();
        // Account doesn't set this for raster bytes, so a job made of images alone gets its
        // closing set-up bytes counted as epilogue through this line.
        anyMark_ = true;
        if (opt_.keepMarks) {
            // The index is taken before the block is added, so it is the place the block will
            // have.
            job_.marks.push_back({Mark::RasterMark, job_.rasters.size()});
            job_.rasters.push_back(std::move(block));
        }
    }

    // ---- NTRX ------------------------------------------------------------------
    uint16_t Be16(size_t at) const { return static_cast<uint16_t>((d_[at] << 8) | d_[at + 1]); }
    // Assembled as unsigned, because shifting a byte into the sign bit of an int is not portable,
    // and then read as signed.
    int32_t Be32(size_t at) const {
        return static_cast<int32_t>((static_cast<uint32_t>(d_[at]) << 24) | (static_cast<uint32_t>(d_[at + 1]) << 16) |
                                    (static_cast<uint32_t>(d_[at + 2]) << 8) | d_[at + 3]);
    }

    void Need(size_t start, size_t bytes, const std::string& what) {
        // Compares with the bytes left after `start` instead of adding to it, so a large count
        // can't wrap around. `start` must not lie beyond the end of the file.
        if (bytes > n_ - start)
            Fail(start, "truncated: " + what + " at offset " + std::to_string(start) + " needs " + std::to_string(bytes) +
                            " bytes, the file ends " + std::to_string(n_ - start) + " bytes after its start");
    }

    // Reads record after record until the file ends. The first byte picks the reader, and each
    // reader checks its length and moves `pos_` to the next record.
    void ReadNtrx() {
        ntrxFillPen_ = 7;
        ntrxPen_ = 7;
        ntrxWidth_ = 1;
        transparent_ = false;
        // FF stands for "not a mode record"; mode values themselves are 0 to 2.
        uint8_t lastMode = 0xFF;
        size_t lastModeEnd = 0;
        while (pos_ < n_) {
            Progress();
            const size_t start = pos_;
            const uint8_t op = d_[pos_];
            if (op == 0x9B) {
                lastMode = ReadNtrxEscape(start);
                // The end of the last mode record is remembered, to tell below whether something
                // follows it.
                if (lastMode != 0xFF) lastModeEnd = pos_;
            } else if (op == 0xFF) {
                ReadNtrxPolygon(start);
            } else if (op == 0x18) {
                ReadDeviceBlock(start);
            } else {
                ReadNtrxRecord(start);
            }
        }
        // Mode 0 has to be the last mode and end exactly at the last byte. A different escape
        // record after it resets lastMode, and another kind of record leaves lastModeEnd short of
        // the end.
        if (!(lastMode == 0 && lastModeEnd == n_))
            job_.problems.push_back("the job does not end with the mode record 9B 5E 00 02 00 00 (a plot made only of images ends so)");
        if (haveMarker_) {
            job_.hasWindow = true;
            // The plot area lies between the origin and the marker, which may have negative
            // coordinates.
            job_.windowX0 = std::min(0.0, markerX_);
            job_.windowY0 = std::min(0.0, markerY_);
            job_.windowX1 = std::max(0.0, markerX_);
            job_.windowY1 = std::max(0.0, markerY_);
            // One unit of tolerance, so that a mark ending just on the border is not reported.
            if (job_.hasInk && (job_.inkX1 > job_.windowX1 + 1 || job_.inkY1 > job_.windowY1 + 1 || job_.inkX0 < -1 || job_.inkY0 < -1))
                job_.problems.push_back("marks reach " + Point(job_.inkX1, job_.inkY1) + ", beyond the far corner marker " +
                                        Point(markerX_, markerY_));
        }
    }

    // Escape records: 9B, a letter, a 16-bit byte count and the data; the raster
    // data record 9B 5C has a 32-bit count. Returns the mode value of a mode
    // record, else 0xFF.
    uint8_t ReadNtrxEscape(size_t start) {
        Need(start, 2, "the NTRX escape record");
        const uint8_t letter = d_[start + 1];
        if (letter == 0x5C) {
            Need(start, 6, "the raster data record 9B 5C");
            const int32_t count = Be32(start + 2);
            // Must be tested before the cast to size_t, which would turn a negative count into a
            // huge one.
            if (count < 0) Fail(start, "raster data record 9B 5C: negative byte count " + std::to_string(count));
            if (static_cast<size_t>(count) > n_ - start - 6)
                Fail(start, "raster data record 9B 5C announces " + std::to_string(count) + " bytes, but the file ends " +
                                std::to_string(n_ - start - 6) + " bytes after its header (offset " + std::to_string(n_) + ")");
            // Moved before the data is read, because ReadNtrxRasterData counts the record's bytes
            // up to `pos_`.
            pos_ = start + 6 + static_cast<size_t>(count);
            ReadNtrxRasterData(start, start + 6, static_cast<size_t>(count));
            return 0xFF;
        }
        Need(start, 4, "the NTRX escape record 9B " + Hex(&letter, 1));
        const size_t count = Be16(start + 2);
        size_t expected = 0;
        switch (letter) {
            // The lengths are fixed for each letter. Checking them before the data is used lets
            // the cases below read their fields without further tests.
            case 0x4E: case 0x52: case 0x5D: case 0x5E: case 0x62: expected = 2; break;
            case 0x5F: expected = 26; break;
            default: Fail(start, "unknown NTRX escape record 9B " + Hex(&letter, 1) + "; expected 9B 4E, 52, 5C, 5D, 5E, 5F or 62");
        }
        if (count != expected)
            Fail(start, "NTRX record 9B " + Hex(&letter, 1) + " with bad length: byte count " + std::to_string(count) +
                            ", expected " + std::to_string(expected));
        Need(start, 4 + count, "the NTRX escape record 9B " + Hex(&letter, 1));
        pos_ = start + 4 + count;
        const size_t at = start + 4;
        std::string text = Hex(d_ + start, 4);
        uint8_t mode = 0xFF;
        Part part = Part::Setup;
        switch (letter) {
            case 0x4E: {
                auto hexDigit = [](uint8_t c) { return std::isxdigit(c) != 0; };
                // stoi throws its own exception when it finds no digit, and Run does not catch
                // that one, so the digits are checked first.
                if (!hexDigit(d_[at]) || !hexDigit(d_[at + 1]))
                    Fail(at, "copies record 9B 4E: expected two hexadecimal digits, found " + Hex(d_ + at, 2));
                // The two characters are a hexadecimal number: "0A" means 10 copies.
                job_.copies = std::stoi(std::string(reinterpret_cast<const char*>(d_ + at), 2), nullptr, 16);
                text += "  copies " + std::to_string(job_.copies);
                break;
            }
            case 0x52: {
                const int code = Be16(at);
                if (code != 0 && code != 1) Fail(at, "resolution record 9B 52: expected 0 (200 dpi) or 1 (400 dpi), found " + std::to_string(code));
                // This serves the list of resolutions; the scale of an NTRX image comes from its
                // destination size.
                dpi_ = code == 1 ? 400 : 200;
                text += "  raster resolution " + std::to_string(dpi_) + " dpi";
                part = Part::Raster;
                break;
            }
            case 0x5D:
                text += "  raster operation " + std::to_string(Be16(at) & 0xFF);
                part = Part::Raster;
                break;
            case 0x5E: {
                const int m = Be16(at);
                if (m > 2) Fail(at, "mode record 9B 5E: expected 0, 1 or 2, found " + std::to_string(m));
                mode = static_cast<uint8_t>(m);
                // Applies to the rasters that follow; AddRaster copies it into each block.
                transparent_ = m == 1;
                text += m == 2 ? "  opaque" : m == 1 ? "  transparent" : "  end of job";
                break;
            }
            case 0x5F: {
                // Six 32-bit values: position, size in pixels and size on the sheet. They are kept
                // in members, since the pixels arrive in a record of their own.
                imgX_ = Be32(at);
                imgY_ = Be32(at + 4);
                imgW_ = Be32(at + 8);
                imgH_ = Be32(at + 12);
                imgDestW_ = Be32(at + 16);
                imgDestH_ = Be32(at + 20);
                // Bounds the size before it reaches the decoder, with the product taken as a
                // double so that it can't overflow.
                if (imgW_ <= 0 || imgH_ <= 0 || imgW_ > (1 << 20) || imgH_ > (1 << 24) ||
                    static_cast<double>(imgW_) * imgH_ > kMaxBlockPixels)
                    Fail(at, "image record 9B 5F: size " + std::to_string(imgW_) + " x " + std::to_string(imgH_) + " out of range");
                if (imgDestW_ <= 0 || imgDestH_ <= 0)
                    Fail(at + 16, "image record 9B 5F: destination size " + std::to_string(imgDestW_) + " x " + std::to_string(imgDestH_) + " is not positive");
                haveImage_ = true;
                text += "  image at " + Point(imgX_, imgY_) + ", " + std::to_string(imgW_) + " x " + std::to_string(imgH_) +
                        " pixels onto " + std::to_string(imgDestW_) + " x " + std::to_string(imgDestH_);
                part = Part::Raster;
                break;
            }
            case 0x62: text += "  manual output"; break;
        }
        Dump(start, text);
        Account(start, pos_, part);
        return mode;
    }

    void ReadNtrxRasterData(size_t start, size_t data, size_t count) {
        // Size and place come from the image record, and without them the data can't be decoded.
        if (!haveImage_) Fail(start, "raster data record 9B 5C without an image record 9B 5F before it");
        RasterBlock block;
        std::string error;
        int lines = imgH_;
        if (opt_.decodeRaster || opt_.keepMarks) {
            lines = DecodeT6Block(d_ + data, count, imgW_, imgH_, &block.bits, error);
            if (!error.empty())
                Fail(data, "T.6 block of " + std::to_string(count) + " bytes (" + std::to_string(imgW_) + " x " +
                               std::to_string(imgH_) + "), rejected by libtiff: " + error);
        }
        block.width = imgW_;
        block.lines = lines;
        // Plotter units for one pixel along a line: 500 pixels onto 1000 units give 2. Both sizes
        // were checked to be positive when the image record was read.
        const double sAlong = static_cast<double>(imgDestW_) / imgW_;
        const double sAdvance = static_cast<double>(imgDestH_) / imgH_;
        // The same two arrangements as for HP-RTL, but with separate scales along and across the
        // lines.
        if (linesAlongY_) {
            block.ox = imgX_;
            block.oy = imgY_;
            block.alongX = 0, block.alongY = sAlong;
            block.advanceX = sAdvance, block.advanceY = 0;
        } else {
            block.ox = imgX_;
            block.oy = imgY_;
            block.alongX = -sAlong, block.alongY = 0;
            block.advanceX = 0, block.advanceY = sAdvance;
        }
        Dump(start, "9B 5C  T.6 block " + std::to_string(count) + " bytes, " + std::to_string(imgW_) + " x " +
                        std::to_string(imgH_) + " pixels, " + std::to_string(lines) + " lines decoded");
        if (dpi_ > 0 && !(imgW_ == 32 && imgH_ == 1)) NoteDpi(dpi_);
        AddRaster(std::move(block));
        Account(start, pos_, Part::Raster);
        // An image record serves one data record, so a second one without its own image is
        // refused.
        haveImage_ = false;
    }

    // The device block: five groups of 18 01 00 00 18 02 00 00 18 02 FF xx and
    // the ten bytes 18 01 00 00 18 02 00 00 18 02.
    void ReadDeviceBlock(size_t start) {
        static const uint8_t group[10] = {0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02};
        // Five groups of 12 bytes and a last one of 10 make 70. The size is checked once here, so
        // the loop can read without tests.
        Need(start, 70, "the device block (18 01 ...)");
        for (int g = 0; g < 6; ++g) {
            const size_t at = start + static_cast<size_t>(g) * 12;
            for (int i = 0; i < 10; ++i)
                if (d_[at + static_cast<size_t>(i)] != group[i])
                    Fail(at + static_cast<size_t>(i), "device block: expected " + Hex(&group[i], 1) + " at its byte " +
                                                          std::to_string(g * 12 + i) + ", found " + Hex(d_ + at + i, 1));
            // The last group has no bytes 10 and 11, so it is left out of this test. In the others
            // the byte after FF may have any value.
            if (g < 5 && d_[at + 10] != 0xFF)
                Fail(at + 10, "device block: expected FF at its byte " + std::to_string(g * 12 + 10));
        }
        pos_ = start + 70;
        Dump(start, "18 01 ...  device block (70 bytes)");
        Account(start, pos_, Part::Setup);
    }

    void ReadNtrxPolygon(size_t start) {
        Need(start, 4, "the extended NTRX record FF ..");
        const uint8_t op = d_[start + 1];
        const size_t words = Be16(start + 2);
        if (op != 0x7C && op != 0x83)
            Fail(start, "unknown extended NTRX record FF " + Hex(&op, 1) + "; expected FF 7C or FF 83 (polygons)");
        const bool longForm = op == 0x83;
        const size_t perPoint = longForm ? 4 : 2;
        // At least two points, and no point cut in half. A short-form triangle has 3 * 2 = 6 words
        // and takes 4 + 12 = 16 bytes.
        if (words < 2 * perPoint || words % perPoint != 0)
            Fail(start, "NTRX polygon record FF " + Hex(&op, 1) + " with bad length: word count " + std::to_string(words) +
                            ", expected a multiple of " + std::to_string(perPoint) + " of at least " + std::to_string(2 * perPoint));
        Need(start, 4 + 2 * words, "the NTRX polygon record FF " + Hex(&op, 1));
        pos_ = start + 4 + 2 * words;
        const size_t count = words / perPoint;
        Polygon poly;
        poly.starts.push_back(0);
        double x = 0, y = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = start + 4 + i * perPoint * 2;
            // Short coordinates are signed 16-bit values; without the cast, a step of -1 would be
            // read as 65535.
            const double a = longForm ? Be32(at) : static_cast<int16_t>(Be16(at));
            const double b = longForm ? Be32(at + 4) : static_cast<int16_t>(Be16(at + 2));
            // The first point is absolute and the others are steps from the one before: 100,100
            // then 50,0 then 0,50 gives 100,100, 150,100 and 150,150.
            if (i == 0) {
                x = a;
                y = b;
            } else {
                x += a;
                y += b;
            }
            poly.xy.push_back(x);
            poly.xy.push_back(y);
            Ink(x, y);
        }
        ++job_.polygonCount;
        // Record 47 refuses pens above 255, so this index stays within the table.
        const int pen = ntrxFillPen_;
        job_.pens[pen].used = true;
        std::string text = Hex(d_ + start, 4) + "  filled polygon (" + (longForm ? "long" : "short") + " form), " +
                           std::to_string(count) + " points, fill pen " + std::to_string(pen);
        if (opt_.dump) {
            text += ":";
            for (size_t i = 0; i + 1 < poly.xy.size(); i += 2) text += " " + Point(poly.xy[i], poly.xy[i + 1]);
        }
        if (opt_.keepMarks) {
            const int grey = job_.pens[pen].grey;
            poly.colour = job_.pens[pen].colour;
            // The pattern is looked up by the pen's grey level, not by its number. A red pen has
            // the level -1 and is filled solid, and the size test also covers a job that has
            // defined no pattern.
            if (grey >= 0 && grey < static_cast<int>(ntrxPatterns_.size()) && ntrxPatternDefined_[static_cast<size_t>(grey)]) {
                poly.pattern = static_cast<int>(job_.patterns.size());
                // The pattern is copied for this polygon, so a later record 32 with the same
                // number doesn't change it.
                job_.patterns.push_back(ntrxPatterns_[static_cast<size_t>(grey)]);
                poly.patternUnit = job_.unitsPerInch / 400.0;
            }
            job_.marks.push_back({Mark::PolygonMark, job_.polygons.size()});
            job_.polygons.push_back(std::move(poly));
        }
        Dump(start, text);
        Account(start, pos_, Part::Marks);
    }

    // Reads an ordinary record: opcode, a count of 16-bit words in one byte, then the data. Its
    // length is checked before the data is read, and drawing is done with the pen, width and line
    // type that earlier records have set.
    void ReadNtrxRecord(size_t start) {
        Need(start, 2, "the NTRX record " + Hex(d_ + start, 1));
        const uint8_t op = d_[start];
        const size_t words = d_[start + 1];
        int expected = -1;  // -2: checked below
        // Opcodes with a fixed length get it here. The two marked -2 vary in length and are
        // checked separately, and an opcode not listed ends the reading.
        switch (op) {
            case 0x20: case 0x23: expected = 0; break;
            case 0x30: expected = 5; break;
            case 0x32: expected = 19; break;
            case 0x39: case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x47: case 0x48:
            case 0x50: case 0xF3: expected = 1; break;
            case 0x64: expected = 4; break;
            case 0x6B: expected = 8; break;
            case 0xF2: expected = 4; break;
            case 0x14: case 0x36: expected = -2; break;
            default:
                Fail(start, "unknown NTRX record opcode " + Hex(&op, 1) +
                                "; expected a record (14, 20, 23, 30, 32, 36, 39-50, 64, 6B, F2, F3), an escape record 9B, a polygon FF or the device block 18");
        }
        if (expected >= 0 && words != static_cast<size_t>(expected))
            Fail(start, "NTRX record " + Hex(&op, 1) + " with bad length: word count " + std::to_string(words) + ", expected " +
                            std::to_string(expected));
        if (op == 0x36 && words < 2)
            Fail(start, "NTRX record 36 (line type) with bad length: word count " + std::to_string(words) + ", expected at least 2");
        if (op == 0x14 && words < 1)
            Fail(start, "NTRX record 14 (label) with bad length: word count 0, expected at least 1");
        // The record must fit in the file before `pos_` moves and the fields are read.
        Need(start, 2 + 2 * words, "the NTRX record " + Hex(&op, 1));
        pos_ = start + 2 + 2 * words;
        const size_t at = start + 2;
        std::string text = Hex(d_ + start, std::min<size_t>(pos_ - start, 4));
        Part part = Part::Setup;
        switch (op) {
            case 0x14: {
                const size_t len = Be16(at);
                // One word for the length, then the text filled up to whole words: 4 bytes need 1
                // + 2 = 3 words, and 5 bytes need 1 + 3 = 4. The match also proves that the text
                // lies inside the record.
                const size_t want = len % 2 == 0 ? len / 2 + 1 : len / 2 + 2;
                if (words != want)
                    Fail(start, "NTRX label record 14 with bad length: word count " + std::to_string(words) + " for a label of " +
                                    std::to_string(len) + " bytes, expected " + std::to_string(want));
                job_.label.assign(reinterpret_cast<const char*>(d_ + at + 2), len);
                text += "  label \"" + job_.label + "\"";
                break;
            }
            case 0x30: {
                const int pen = Be16(at);
                if (pen > 255) Fail(at, "pen definition 30: expected a pen 0..255, found " + std::to_string(pen));
                const uint16_t grey = Be16(at + 2);
                PenInfo& info = job_.pens[pen];
                info.defined = true;
                // This pair of values marks the red pen. Other grey words are limited to 255 and
                // give equal red, green and blue.
                if (grey == 0xFFFF && Be16(at + 6) == 0) {
                    info.colour = {255, 0, 0};
                    info.grey = -1;
                    text += "  pen " + std::to_string(pen) + " red";
                } else {
                    const uint8_t g = static_cast<uint8_t>(std::min<int>(grey, 255));
                    info.colour = {g, g, g};
                    info.grey = g;
                    text += "  pen " + std::to_string(pen) + " grey " + std::to_string(g);
                }
                break;
            }
            case 0x32: {
                const int number = Be16(at);
                if (number > 255) Fail(at, "fill pattern 32: expected a pattern number 0..255, found " + std::to_string(number));
                if (Be16(at + 2) != 16 || Be16(at + 4) != 16) Fail(at + 2, "fill pattern 32: expected the size 16 x 16");
                // The table is made at the first pattern, so a job without patterns keeps it
                // empty; ReadNtrxPolygon tests for that.
                if (ntrxPatterns_.empty()) {
                    ntrxPatterns_.resize(256);
                    ntrxPatternDefined_.assign(256, false);
                }
                // The rows follow the number and the two sizes, at byte 6; 3 + 16 words make the
                // 19 required above.
                for (int r = 0; r < 16; ++r) ntrxPatterns_[static_cast<size_t>(number)].rows[r] = Be16(at + 6 + 2 * static_cast<size_t>(r));
                ntrxPatternDefined_[static_cast<size_t>(number)] = true;
                text += "  fill pattern " + std::to_string(number);
                break;
            }
            case 0x36: {
                const int type = Be16(at);
                DashPattern pattern;
                std::string lengths;
                // The first word is the type's number and the remaining words are its lengths.
                for (size_t i = 1; i < words; ++i) {
                    const int l = Be16(at + 2 * i);
                    pattern.lengths.push_back(l);
                    lengths += " " + std::to_string(l);
                }
                if (type >= 0 && type < 256) ntrxLineTypes_[type] = pattern;
                text += "  line type " + std::to_string(type) + ":" + lengths;
                break;
            }
            case 0x40:
                ntrxWidth_ = Be16(at);
                text += "  line width " + std::to_string(ntrxWidth_);
                break;
            case 0x41:
                ntrxPen_ = Be16(at);
                // Checked here once, so the vector records can use the pen as an index without a
                // test.
                if (ntrxPen_ > 255) Fail(at, "line pen 41: expected a pen 0..255, found " + std::to_string(ntrxPen_));
                text += "  line pen " + std::to_string(ntrxPen_);
                break;
            case 0x43:
                ntrxLineType_ = Be16(at);
                text += "  line type " + std::to_string(ntrxLineType_);
                break;
            case 0x47:
                ntrxFillPen_ = Be16(at);
                if (ntrxFillPen_ > 255) Fail(at, "fill pen 47: expected a pen 0..255, found " + std::to_string(ntrxFillPen_));
                text += "  fill pen " + std::to_string(ntrxFillPen_);
                break;
            case 0x64:
            case 0x6B: {
                const bool longForm = op == 0x6B;
                double v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = longForm ? Be32(at + 4 * static_cast<size_t>(i)) : static_cast<int16_t>(Be16(at + 2 * static_cast<size_t>(i)));
                text += std::string("  vector ") + (longForm ? "(long) " : "") + "from " + Point(v[0], v[1]) + " to " +
                        Point(v[0] + v[2], v[1] + v[3]);
                if (v[2] == 0 && v[3] == 0 && !anyVector_) {
                    // Zero-length vectors before any drawing mark the plot area's corners.
                    if (v[0] != 0 || v[1] != 0) {
                        // The last marker away from the origin wins. Like the order of the sizes
                        // in PS, its shape decides how raster lines lie.
                        haveMarker_ = true;
                        markerX_ = v[0];
                        markerY_ = v[1];
                        linesAlongY_ = markerX_ > markerY_;
                    }
                    text += "  (corner marker)";
                    // Leaves before the counting below, so a marker is neither a segment nor ink
                    // and its bytes stay set-up.
                    break;
                }
                // From now on a vector of length zero is a mark and no longer a corner marker.
                anyVector_ = true;
                part = Part::Marks;
                ++job_.segmentCount;
                job_.pens[ntrxPen_].used = true;
                Ink(v[0], v[1]);
                Ink(v[0] + v[2], v[1] + v[3]);
                if (opt_.keepMarks) {
                    int dash = -1;
                    // Type 0, and a type that no record 36 has defined, are drawn solid.
                    if (ntrxLineType_ > 0 && ntrxLineTypes_.count(ntrxLineType_)) {
                        DashPattern pattern = ntrxLineTypes_[ntrxLineType_];
                        // The lengths are percent of the pattern, taken as 1/4 inch
                        // (100 units): the job does not give its length.
                        dash = DashIndex(pattern);
                    }
                    // NTRX has no moves, so a connected line is recognised by its start being
                    // exactly the end of the vector before; the pattern then runs on.
                    const bool joined = v[0] == lastEndX_ && v[1] == lastEndY_;
                    if (!joined) phase_ = 0;
                    Segment s{v[0], v[1], v[0] + v[2], v[1] + v[3], static_cast<double>(ntrxWidth_), job_.pens[ntrxPen_].colour, dash, phase_};
                    const double len = DashLength(dash);
                    if (len > 0) phase_ = std::fmod(phase_ + std::hypot(v[2], v[3]), len);
                    job_.marks.push_back({Mark::SegmentMark, job_.segments.size()});
                    job_.segments.push_back(s);
                }
                lastEndX_ = v[0] + v[2];
                lastEndY_ = v[1] + v[3];
                break;
            }
            // The record is 8 bytes long, checked above, and the six characters fill it from byte
            // 2 on.
            case 0xF2: text += "  model " + std::string(reinterpret_cast<const char*>(d_ + at + 2), 6); break;
            case 0xF3: text += "  job trailer"; break;
            default: break;
        }
        Dump(start, text);
        Account(start, pos_, part);
    }

    const uint8_t* d_;
    size_t n_;
    // References, not copies: the options and the job must outlive the reader, as they do in
    // ReadJob.
    const ReadOptions& opt_;
    Job& job_;
    ReadResult result_;
    size_t pos_ = 0;
    size_t nextProgress_ = 0;
    bool anyMark_ = false;
    // Set-up bytes not yet assigned to a section; see Account and FinishSections.
    long long pendingSetup_ = 0;
    bool inPrinterLanguage_ = false;
    std::map<std::string, long> notDrawn_;
    uint8_t labelEnd_ = 3;  // the LB terminator (DT)

    // HP-GL/2 state.
    double penX_ = 0, penY_ = 0;
    bool penDown_ = false, absolute_ = true;
    // haveIp_ tells that P1 and P2 come from the job, so PS and resets do not replace them with
    // the sheet's corners.
    bool scaled_ = false, haveIp_ = false;
    double p1x_ = 0, p1y_ = 0, p2x_ = 0, p2y_ = 0;
    double sx0_ = 0, sx1_ = 1, sy0_ = 0, sy1_ = 1;
    int pen_ = 1;
    double width_ = 14;
    int lineType_ = 0;
    double lineLength_ = 4;
    bool adaptive_ = false;
    double phase_ = 0;
    bool transparent_ = true;
    // polyNewStart_ asks the next draw in polygon mode to begin a sub-polygon at the pen, and
    // havePolygon_ tells that PM2 has closed a buffer with points in it.
    bool inPolygon_ = false, polyNewStart_ = false, havePolygon_ = false;
    Polygon poly_;
    int fillType_ = 1;
    double shading_ = 100;
    double crMin_[3] = {0, 0, 0}, crMax_[3] = {255, 255, 255};
    // Set by PS in HP-GL/2 and by the corner marker in NTRX, and read when a raster block is
    // placed. A job that gives neither has its lines along Y.
    bool linesAlongY_ = true;
    Clip window_;  // the current IW, which clips vectors and fills

    // HP-RTL state.
    double capX_ = 0, capY_ = 0;
    // Used by both languages; 0 means that no resolution has been read yet.
    int dpi_ = 0;
    size_t rasterStart_ = 0;

    // NTRX state.
    int ntrxPen_ = 7, ntrxFillPen_ = 7, ntrxWidth_ = 1, ntrxLineType_ = 0;
    std::vector<FillPattern> ntrxPatterns_;
    std::vector<bool> ntrxPatternDefined_;
    std::map<int, DashPattern> ntrxLineTypes_;
    bool haveImage_ = false;
    int32_t imgX_ = 0, imgY_ = 0, imgW_ = 0, imgH_ = 0, imgDestW_ = 0, imgDestH_ = 0;
    bool haveMarker_ = false, anyVector_ = false;
    double markerX_ = 0, markerY_ = 0;
    // Far outside the coordinates a record can hold, so the first vector is not taken as joined to
    // something before it.
    double lastEndX_ = 1e300, lastEndY_ = 1e300;
};

}  // namespace

Language DetectLanguage(const uint8_t* data, size_t size) {
    // Guards the look at the first byte below.
    if (size == 0) return Language::Unknown;
    // Tested on the very first byte, before blanks are skipped, because NTRX is binary and has no
    // leading separators.
    if (data[0] == 0x9B) return Language::Ntrx;
    size_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n' || data[i] == '\t' || data[i] == ';')) ++i;
    if (i >= size) return Language::Unknown;
    auto at = [&](const char* s) {
        const size_t len = std::strlen(s);
        return i + len <= size && std::memcmp(data + i, s, len) == 0;
    };
    // After leading separators the first construct decides. PJL and the universal exit are tested
    // before the single ESC cases, which look at one more byte only.
    if (at("\x1b%-12345X") || at("@PJL")) return Language::RtlGl2;
    if (data[i] == ESC && i + 1 < size && (data[i + 1] == 'E' || data[i + 1] == '%')) return Language::RtlGl2;
    if (data[i] == ESC && i + 1 < size && data[i + 1] == '.') return Language::PlainGl2;  // device control first
    // Two letters are enough to count as HP-GL/2, so a plain text file gets this answer too and
    // fails later, in ReadGl2.
    if (i + 1 < size && std::isalpha(data[i]) && std::isalpha(data[i + 1])) return Language::PlainGl2;
    return Language::Unknown;
}

// `data` is read in place and must stay valid for the whole call. The result says whether the
// reading succeeded; problems that didn't stop it are in job.problems.
ReadResult ReadJob(const uint8_t* data, size_t size, const ReadOptions& options, Job& job) {
    Reader reader(data, size, options, job);
    return reader.Run();
}

}  // namespace wfview
