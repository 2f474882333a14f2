/*
 * Compares printer defaults with what the driver's vocabulary offers and stops with a message at
 * the first one that does not fit. UnofferedPrinterValue walks an IPP request and passes the
 * printer group's attributes to Offered, which picks a check by attribute name; a failing check
 * writes its message through Refuse. UnofferedDriverDefault gets values already unpacked from IPP,
 * so it calls VendorChoice and IsPrinterSize directly. Both find vendor options through
 * VendorOfDefault, whose list is built on first use and then kept.
 */
#include "apps/printer-app/defaults_check.h"

#include <array>
#include <cstring>

#include "apps/printer-app/ipp_vocabulary.h"

namespace {

// KeywordAmong takes an array of exactly five keywords, so a list of another length needs its
// parameter type changed too.
constexpr std::array<const char*, 5> CONTENT_OPTIMIZE = {"auto", "graphic", "photo", "text", "text-and-graphic"};
// Settings of label printers and of printers with a darkness or a speed
// control: this printer has none of them.
constexpr std::array<const char*, 5> NOT_OFFERED = {"label-mode-configured", "label-tear-offset-configured",
                                                    "print-darkness-default", "printer-darkness-configured",
                                                    "print-speed-default"};

std::string ValueText(ipp_attribute_t* attr) {
    char text[256];
    // The text is cut to the buffer, so a long value shows at most its first 255 characters in a
    // message.
    ippAttributeString(attr, text, sizeof text);
    return text;
}

// Returns false in every case, so that a check can end with `return Refuse(...)`. The message has
// the form "print-speed-default=100: the printer has no such setting".
bool Refuse(ipp_attribute_t* attr, const std::string& reason, std::string& why) {
    const char* name = ippGetName(attr);
    why = std::string(name != nullptr ? name : "?") + "=" + ValueText(attr) + ": " + reason;
    return false;
}

// The returned pointer stays valid because the static list is built once and not changed
// afterwards. `name` must not be null, since it is compared with a std::string; Offered returns
// before this call for a nameless attribute.
const VendorOption* VendorOfDefault(const char* name) {
    static const std::vector<VendorOption> options = VendorOptions();
    for (const VendorOption& v : options)
        if (v.name + "-default" == name) return &v;
    return nullptr;
}

ipp_tag_t SyntaxOf(VendorKind kind) {
    switch (kind) {
        case VendorKind::Keyword: return IPP_TAG_KEYWORD;
        case VendorKind::Boolean: return IPP_TAG_BOOLEAN;
        case VendorKind::Range: return IPP_TAG_INTEGER;
    }
    return IPP_TAG_ZERO;
}

bool VendorDefaultOffered(ipp_attribute_t* attr, const VendorOption& v, std::string& why) {
    if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != SyntaxOf(v.kind))
        return Refuse(attr, "one value of the option's syntax is taken", why);
    std::string choice, error;
    // VendorChoice works on text, so a boolean goes in as "true" or "false" and an integer in
    // decimal. Its error already starts with "name=value: ", which Refuse writes itself, so
    // everything up to and including the first ": " is cut off here.
    if (!VendorChoice(v, ValueText(attr), choice, error)) return Refuse(attr, error.substr(error.find(": ") + 2), why);
    return true;
}

// Both bounds belong to the range: with 3 and 5, a 5 passes and a 6 is refused. Count and syntax
// are tested first, so the integer read afterwards is a single enum value.
bool EnumInRange(ipp_attribute_t* attr, int lower, int upper, std::string& why) {
    if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != IPP_TAG_ENUM)
        return Refuse(attr, "one enum value is taken", why);
    const int value = ippGetInteger(attr, 0);
    if (value < lower || value > upper)
        return Refuse(attr, "the values are " + std::to_string(lower) + " to " + std::to_string(upper), why);
    return true;
}

bool MediaOffered(ipp_attribute_t* attr, std::string& why) {
    // media-ready can list several sheets, and one that is not offered refuses the whole
    // attribute. A value that is not a string gives a null keyword and is refused too.
    for (int i = 0; i < ippGetCount(attr); ++i) {
        const char* keyword = ippGetString(attr, i, nullptr);
        if (keyword == nullptr || !IsPrinterMedia(keyword))
            return Refuse(attr, "not a size the printer has", why);
    }
    return true;
}

// A media-col's members the printer would print with: its size, type and
// source. Members it leaves out keep the printer's.
bool MediaColOffered(ipp_attribute_t* attr, std::string& why) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
        ipp_t* col = ippGetCollection(attr, i);
        if (col == nullptr) return Refuse(attr, "not a collection", why);
        // A media-size collection takes precedence: media-size-name is looked at only when none is
        // found. The dimensions must be plain integers; a range, as IPP uses for custom sizes,
        // leaves x or y null and is refused.
        if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* dims = ippGetCollection(size, 0);
            ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER);
            if (x == nullptr || y == nullptr || !IsPrinterSize(ippGetInteger(x, 0), ippGetInteger(y, 0)))
                return Refuse(attr, "its media-size is not a size the printer has", why);
        } else if (ipp_attribute_t* name = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
            const char* keyword = ippGetString(name, 0, nullptr);
            if (keyword == nullptr || !IsPrinterMedia(keyword))
                return Refuse(attr, "its media-size-name is not a size the printer has", why);
        }
        // IPP_TAG_ZERO matches any syntax, so the type may come as a keyword or as a name. The
        // comparison is exact: "stationery-fine" is row 0, while "stationery" gives -1 and is
        // refused.
        if (ipp_attribute_t* type = ippFindAttribute(col, "media-type", IPP_TAG_ZERO)) {
            const char* keyword = ippGetString(type, 0, nullptr);
            if (keyword == nullptr || RowOfMediaType(keyword) < 0)
                return Refuse(attr, "its media-type is not one of the printer's paper types", why);
        }
        if (ipp_attribute_t* source = ippFindAttribute(col, "media-source", IPP_TAG_ZERO)) {
            const char* keyword = ippGetString(source, 0, nullptr);
            if (keyword == nullptr || std::strcmp(keyword, MEDIA_SOURCE) != 0)
                return Refuse(attr, std::string("the printer's only media-source is ") + MEDIA_SOURCE, why);
        }
    }
    return true;
}

bool KeywordAmong(ipp_attribute_t* attr, const std::array<const char*, 5>& keywords, std::string& why) {
    // Any count other than one leaves `value` null, so nothing matches below and the attribute is
    // refused with the list of choices.
    const char* value = ippGetCount(attr) == 1 ? ippGetString(attr, 0, nullptr) : nullptr;
    for (const char* k : keywords)
        if (value != nullptr && std::strcmp(value, k) == 0) return true;
    std::string choices;
    for (const char* k : keywords) choices += std::string(choices.empty() ? "" : " ") + k;
    return Refuse(attr, "the choices are " + choices, why);
}

bool Offered(ipp_attribute_t* attr, std::string& why) {
    const char* name = ippGetName(attr);
    // CUPS separates attribute groups with nameless entries, and the std::string built next needs
    // a name.
    if (name == nullptr) return true;
    const std::string n = name;
    if (const VendorOption* v = VendorOfDefault(name)) return VendorDefaultOffered(attr, *v, why);
    if (n == "print-quality-default") return EnumInRange(attr, IPP_QUALITY_DRAFT, IPP_QUALITY_HIGH, why);
    if (n == "orientation-requested-default") return EnumInRange(attr, IPP_ORIENT_PORTRAIT, IPP_ORIENT_NONE, why);
    if (n == "print-content-optimize-default") return KeywordAmong(attr, CONTENT_OPTIMIZE, why);
    if (n == "media-default" || n == "media-ready") return MediaOffered(attr, why);
    if (n == "media-col-default" || n == "media-col-ready") return MediaColOffered(attr, why);
    for (const char* setting : NOT_OFFERED)
        if (n == setting) return Refuse(attr, "the printer has no such setting", why);
    return true;
}

}  // namespace

ipp_attribute_t* UnofferedPrinterValue(ipp_t* request, std::string& why) {
    // The position of this walk is kept inside `request`. A check called from here must not search
    // or walk the same request, or the loop would lose its place; MediaColOffered searches only
    // the collections inside the attribute.
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr != nullptr; attr = ippNextAttribute(request)) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
        std::string reason;
        if (!Offered(attr, reason)) {
            why = reason;
            return attr;
        }
    }
    return nullptr;
}

std::string UnofferedDriverDefault(const pappl_pr_driver_data_t& data, int numVendor, const cups_option_t* vendor) {
    for (int i = 0; i < numVendor; ++i) {
        // The form names an option without the "-default" that VendorOfDefault matches on, so
        // "wfdrv-fill" is looked up as "wfdrv-fill-default". Names that are no vendor option are
        // skipped.
        const std::string name = vendor[i].name != nullptr ? vendor[i].name : "";
        const VendorOption* v = VendorOfDefault((name + "-default").c_str());
        if (v == nullptr) continue;
        std::string choice, error;
        // A missing value is tested as empty text, which a Range option refuses. The error is
        // returned whole, as it already names the option and the value.
        if (!VendorChoice(*v, vendor[i].value != nullptr ? vendor[i].value : "", choice, error)) return error;
    }
    if (data.quality_default < IPP_QUALITY_DRAFT || data.quality_default > IPP_QUALITY_HIGH)
        return "print-quality-default=" + std::to_string(data.quality_default) + ": the values are 3 to 5";
    if (data.orient_default < IPP_ORIENT_PORTRAIT || data.orient_default > IPP_ORIENT_NONE)
        return "orientation-requested-default=" + std::to_string(data.orient_default) + ": the values are 3 to 7";
    // Width and length both 0 mean that no default media is set, which passes. One of them above 0
    // is enough to have the size checked.
    const bool sized = data.media_default.size_width > 0 || data.media_default.size_length > 0;
    if (sized && !IsPrinterSize(data.media_default.size_width, data.media_default.size_length))
        return std::string("media-default=") + data.media_default.size_name + ": not a size the printer has";
    return std::string();
}
