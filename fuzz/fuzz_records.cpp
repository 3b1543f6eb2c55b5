// The result records built directly from input elements: every list type through the copying
// constructor and through the one that adopts a text store, the text record and the option
// changes record. What a record holds must equal what it was built from, its texts must be its
// own copies (they outlive the caller's), every accessor must read it as its type says, and a
// type that is no list must be refused. Input: a type byte, a flags byte, then the elements.
#include "fuzz_common.h"
#include "fuzz_input.h"
#include "records_impl.h"

#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* rule) {
    std::fprintf(stderr, "==fuzz== %s\n", rule);
    std::abort();
}

const int32_t types[] = {TSCB_U16_LIST,
                         TSCB_U32_LIST,
                         TSCB_RESPONSE,
                         TSCB_APPINFO,
                         TSCB_OPTION_LIST,
                         TSCB_USER_LIST,
                         TSCB_OPTION_COUNTS,
                         TSCB_USED_OPTIONS,
                         TSCB_OPTION_CHANGES,
                         TSCB_CHANGE_FAILURES,
                         TSCB_TEXT,
                         0,
                         9,
                         -1,
                         18};

// A text of the input: a counted piece, repeated when the flag asks (past the store's chunk
// size); NUL bytes end it as a C string sees it.
std::string text_of(fuzz::input_reader& in, bool long_texts) {
    std::string piece = in.counted();
    std::string out = piece;
    while (long_texts && !piece.empty() && out.size() < 20000)
        out += piece;
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The elements of one list type with their texts kept apart, so that the caller's copies can be
// overwritten after the record was built.
struct elements {
    std::vector<unsigned char> bytes;         // count * element size
    std::vector<std::string> texts;           // every text, in element order
    std::vector<std::ptrdiff_t> text_offsets; // offsets of the text pointers in an element
    std::size_t size = 0;
};

std::vector<std::ptrdiff_t> text_offsets_of(int32_t type) {
    switch (type) {
    case TSCB_APPINFO:
        return {offsetof(tsc_appinfo, apl_name)};
    case TSCB_OPTION_LIST:
        return {offsetof(tsc_option, option_name)};
    case TSCB_USER_LIST:
        return {offsetof(tsc_user, user_name)};
    case TSCB_CHANGE_FAILURES:
        return {offsetof(tsc_optfail, action), offsetof(tsc_optfail, reason_text)};
    default:
        return {};
    }
}

const char*& text_slot(unsigned char* e, std::ptrdiff_t off) {
    return *reinterpret_cast<const char**>(e + off);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input_reader in(data, size);
    const int32_t type = types[in.u8() % (sizeof types / sizeof types[0])];
    const uint8_t flags = in.u8();
    const bool adopt = flags & 1, long_texts = flags & 2, absent_texts = flags & 4;
    const std::size_t esize = blob_elem_size(type);
    const int32_t count = type == TSCB_APPINFO ? 1 : in.u8() % 32;

    if (type == TSCB_TEXT) {
        std::string text = text_of(in, long_texts);
        std::size_t len = text.empty() ? 0 : in.u8() % (text.size() + 1);
        tsc_blob* b = nullptr;
        if (blob_new_text(text.c_str(), len, &b) != 0 || b->count != static_cast<int32_t>(len) ||
            b->elem_size != 1 || std::memcmp(b->data, text.data(), len) != 0 ||
            static_cast<const char*>(b->data)[len] != '\0')
            fail("a text record does not hold the counted characters and a NUL");
        fuzz::touch_record(b);
        tscb_free(b);
        return 0;
    }
    if (esize == 0 || type == TSCB_RESPONSE) {
        tsc_blob* b = nullptr;
        unsigned char block[64] = {};
        if (blob_new(type, block, 1, &b) != TSC_E_UNKNOWN || b)
            fail("a record of a type that is no list was built");
        return 0;
    }

    elements el;
    el.size = esize;
    el.text_offsets = text_offsets_of(type);
    el.bytes.assign(esize * static_cast<std::size_t>(count), 0);
    for (auto& b : el.bytes)
        b = in.u8();
    for (int32_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < el.text_offsets.size(); ++k)
            el.texts.push_back(text_of(in, long_texts));
    std::vector<std::string> sources = el.texts; // the caller's texts, overwritten later
    text_store* store = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        unsigned char* e = el.bytes.data() + esize * static_cast<std::size_t>(i);
        for (std::size_t k = 0; k < el.text_offsets.size(); ++k) {
            std::string& src = sources[static_cast<std::size_t>(i) * el.text_offsets.size() + k];
            const char* t = absent_texts && src.empty() ? nullptr : src.c_str();
            if (adopt && t && !(t = text_store_copy(&store, t, std::strlen(t))))
                fail("text_store_copy failed");
            text_slot(e, el.text_offsets[k]) = t;
        }
    }
    if (type == TSCB_OPTION_CHANGES) {
        // The public constructor takes only the three known actions.
        bool valid = true;
        for (int32_t i = 0; i < count; ++i) {
            auto* c = reinterpret_cast<tsc_optchange*>(el.bytes.data()) + i;
            c->action = static_cast<int8_t>(c->action) % 4;
            valid = valid && c->action >= 0 && c->action <= 2;
        }
        tsc_blob* b = nullptr;
        int rc = tscb_new_optchanges(reinterpret_cast<tsc_optchange*>(el.bytes.data()), count, &b);
        if (rc != (valid ? 0 : TSC_E_UNKNOWN) || (rc == 0) != (b != nullptr) ||
            tscb_new_optchanges(nullptr, 1, &b) != TSC_E_UNKNOWN ||
            tscb_new_optchanges(nullptr, -1, &b) != TSC_E_UNKNOWN)
            fail("tscb_new_optchanges takes or refuses the wrong changes");
        tscb_free(b);
    }

    tsc_blob* b = nullptr;
    int rc = adopt ? blob_adopt(type, el.bytes.data(), count, store, &b)
                   : blob_new(type, el.bytes.data(), count, &b);
    if (rc != 0 || !b)
        fail("a list record could not be built");
    if (b->type != type || b->count != count || b->elem_size != static_cast<int32_t>(esize) ||
        !tscb_is_blob(b))
        fail("a list record has another type, count or element size than it was built with");
    // The caller's texts go; the record keeps its own.
    for (auto& s : sources)
        std::fill(s.begin(), s.end(), '#');
    for (int32_t i = 0; i < count; ++i) {
        const auto* e =
            static_cast<const unsigned char*>(b->data) + esize * static_cast<std::size_t>(i);
        const unsigned char* src = el.bytes.data() + esize * static_cast<std::size_t>(i);
        std::size_t at = 0;
        for (std::size_t k = 0; k < el.text_offsets.size(); ++k) {
            const std::string& want =
                el.texts[static_cast<std::size_t>(i) * el.text_offsets.size() + k];
            const char* t = *reinterpret_cast<const char* const*>(e + el.text_offsets[k]);
            if ((absent_texts && want.empty()) ? t != nullptr : (!t || want != t))
                fail("a record's text differs from the text it was built with");
        }
        // Everything but the text pointers is the element as given.
        for (std::size_t k = 0; k <= el.text_offsets.size(); ++k) {
            std::size_t end =
                k < el.text_offsets.size() ? static_cast<std::size_t>(el.text_offsets[k]) : esize;
            if (std::memcmp(e + at, src + at, end - at) != 0)
                fail("a record's element differs from the element it was built with");
            at = end + sizeof(const char*);
        }
    }
    fuzz::touch_record(b);
    tscb_free(b);
    return 0;
}
