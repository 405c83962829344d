// The profile's text form. The file is plain text:
//
//   [application]
//   key="text"        a text value; the stored value is the text and a NUL
//   key=<0a1b2c>      any other value, as hexadecimal bytes
//
// Names and texts write a byte that would break the line, and '%', as %XX.
// Reading, a '%' that two hexadecimal digits do not follow is itself, so a
// hand-written "vi +%l %f" reads as it stands. Lines that do not read this
// way (comments, damaged lines, other programs' own forms) are passed over
// when reading and kept as they are when writing: a write changes, adds or
// removes only the lines of what it writes. A key has one line after a
// write, in place of every line that named it, damaged ones too.
//
// A parsed profile keeps the file's lines and an index from application
// and key to them.
#include "platform/pm/profile_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace user_profile {

namespace {

bool must_escape_in_name(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || c == '=' || c == ';';
}

bool must_escape_in_text(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '"';
}

const char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view bytes, bool (*must_escape)(unsigned char)) {
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (must_escape(c)) {
            out += '%';
            out += hex_digits[c >> 4];
            out += hex_digits[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte of two hexadecimal digits; -1 when they are not.
int hex_pair(char high, char low) {
    int h = hex_value(high);
    int l = hex_value(low);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}

bool decode_hex_pair(char high, char low, std::string& out) {
    int byte = hex_pair(high, low);
    if (byte < 0) {
        return false;
    }
    out += static_cast<char>(byte);
    return true;
}

void decode_escaped(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        int byte = in[i] == '%' && i + 2 < in.size() ? hex_pair(in[i + 1], in[i + 2]) : -1;
        if (byte < 0) {
            out += in[i];
        } else {
            out += static_cast<char>(byte);
            i += 2;
        }
    }
}

bool decode_hex(std::string_view in, std::string& out) {
    out.clear();
    if (in.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < in.size(); i += 2) {
        if (!decode_hex_pair(in[i], in[i + 1], out)) {
            return false;
        }
    }
    return true;
}

// A value that is text with one closing NUL is written as text.
bool is_text_value(const std::string& value) {
    return !value.empty() && value.find('\0') == value.size() - 1;
}

std::string escaped_name(std::string_view name) {
    std::string out;
    append_escaped(out, name, must_escape_in_name);
    return out;
}

// The line of a key, ending in line_end.
std::string key_line(std::string_view name, const std::string& value, std::string_view line_end) {
    std::string out = escaped_name(name);
    if (is_text_value(value)) {
        out += "=\"";
        append_escaped(out, std::string_view(value).substr(0, value.size() - 1),
                       must_escape_in_text);
        out += '"';
    } else {
        out += "=<";
        for (char ch : value) {
            unsigned char c = static_cast<unsigned char>(ch);
            out += hex_digits[c >> 4];
            out += hex_digits[c & 0x0F];
        }
        out += '>';
    }
    out += line_end;
    return out;
}

bool parse_value(std::string_view text, std::string& value) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        decode_escaped(text.substr(1, text.size() - 2), value);
        value += '\0';
        return true;
    }
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        return decode_hex(text.substr(1, text.size() - 2), value);
    }
    return false;
}

// The line without its line end.
std::string_view content_of(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool is_blank(std::string_view line) {
    return content_of(line).find_first_not_of(" \t") == std::string_view::npos;
}

bool read_header(std::string_view line, std::string& name) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return false;
    }
    decode_escaped(line.substr(1, line.size() - 2), name);
    return true;
}

enum class KeyLine { none, damaged, readable };

// A line that names a key: readable when its value reads too.
KeyLine read_key(std::string_view line, std::string& name, std::string& value) {
    std::string_view::size_type equals = line.find('=');
    if (equals == std::string_view::npos) {
        return KeyLine::none;
    }
    decode_escaped(line.substr(0, equals), name);
    return parse_value(line.substr(equals + 1), value) ? KeyLine::readable : KeyLine::damaged;
}

}  // namespace

Profile parse_profile(std::string_view text) {
    Profile profile;
    // The application of the lines being read; none before the first header
    // and below a damaged one, which drops the keys under it rather than
    // filing them under the application before.
    ProfileApplication* application = nullptr;
    std::string name;
    std::string value;
    while (!text.empty()) {
        std::string_view::size_type end = text.find('\n');
        std::string_view raw = text.substr(0, end == std::string_view::npos ? end : end + 1);
        text.remove_prefix(raw.size());
        auto line = profile.lines.insert(profile.lines.end(), std::string(raw));
        std::string_view content = content_of(raw);
        if (content.empty() || content.front() == ';') {
            continue;
        }
        if (content.front() == '[') {
            application = nullptr;
            if (read_header(content, name)) {
                application = &profile.applications[name];
                application->headers.push_back(line);
                application->last = line;
            }
            continue;
        }
        KeyLine kind = application ? read_key(content, name, value) : KeyLine::none;
        if (kind != KeyLine::none) {
            ProfileKey& key = application->keys[name];
            if (kind == KeyLine::readable) {
                key.value = value;
                key.readable = true;
            }
            key.lines.push_back(line);
            application->last = line;
        }
    }
    return profile;
}

std::string format_profile(const Profile& profile) {
    std::size_t size = 0;
    for (const std::string& line : profile.lines) {
        size += line.size();
    }
    std::string out;
    out.reserve(size);
    for (const std::string& line : profile.lines) {
        out += line;
    }
    return out;
}

namespace {

// Inserts a line before at; the line above it gets the line end that the
// file's last line may lack.
Lines::iterator insert_line(Lines& lines, Lines::iterator at, std::string text) {
    if (at != lines.begin()) {
        std::string& above = *std::prev(at);
        if (above.empty() || above.back() != '\n') {
            above += '\n';
        }
    }
    return lines.insert(at, std::move(text));
}

ProfileApplication* find_application(Profile& profile, const std::string& name) {
    auto it = profile.applications.find(name);
    return it == profile.applications.end() ? nullptr : &it->second;
}

// A key that some line names, whether or not its value reads.
ProfileKey* find_key(ProfileApplication& application, const std::string& name) {
    auto it = application.keys.find(name);
    return it == application.keys.end() ? nullptr : &it->second;
}

}  // namespace

const ProfileKey* find_readable_key(Profile& profile, const std::string& application_name,
                                    const std::string& key_name) {
    ProfileApplication* application = find_application(profile, application_name);
    ProfileKey* key = application ? find_key(*application, key_name) : nullptr;
    return key && key->readable ? key : nullptr;
}

namespace {

// Removes the key's lines; the application's last line stays within its
// section, as a header comes before every key line.
void erase_key_lines(Profile& profile, ProfileApplication& application, const ProfileKey& key) {
    for (auto line : key.lines) {
        if (application.last == line) {
            application.last = std::prev(line);
        }
        profile.lines.erase(line);
    }
}

// The last line that is not blank in the section that header begins.
Lines::iterator last_line_of_section(Lines& lines, Lines::iterator header) {
    Lines::iterator last = header;
    for (auto line = std::next(header);
         line != lines.end() && content_of(*line).substr(0, 1) != "["; ++line) {
        if (!is_blank(*line)) {
            last = line;
        }
    }
    return last;
}

// Once an application has no keys left, or a write took a key's other
// lines, each of its headers goes with the section below it when that holds
// nothing but blank lines; a header above lines kept for others (a comment,
// a line in another form) stays with them. The application disappears with
// its last header. True when a header went.
bool drop_empty_sections(Profile& profile, const std::string& name) {
    ProfileApplication& application = profile.applications[name];
    std::vector<Lines::iterator> kept;
    for (auto header : application.headers) {
        auto below = std::next(header);
        while (below != profile.lines.end() && is_blank(*below)) {
            ++below;
        }
        bool empty = below == profile.lines.end() || content_of(*below).substr(0, 1) == "[";
        if (empty) {
            profile.lines.erase(header);
        } else {
            kept.push_back(header);
        }
    }
    bool dropped = kept.size() != application.headers.size();
    if (kept.empty()) {
        profile.applications.erase(name);
    } else if (dropped) {
        // Keys left (a write took a key's other lines): the last line stays
        // unless it was a header that went, and is then the last one that is
        // not blank in the last section left. No keys left: a new key goes
        // below the last header.
        const auto& was = application.headers;
        bool last_went = std::find(was.begin(), was.end(), application.last) != was.end() &&
                         std::find(kept.begin(), kept.end(), application.last) == kept.end();
        if (application.keys.empty()) {
            application.last = kept.back();
        } else if (last_went) {
            application.last = last_line_of_section(profile.lines, kept.back());
        }
        application.headers = std::move(kept);
    }
    return dropped;
}

}  // namespace

void set_value(Profile& profile, const std::string& application_name, const std::string& key_name,
               std::string value) {
    if (profile.lines.empty()) {
        profile.lines.push_back("; user profile\n");
    }
    ProfileApplication* application = find_application(profile, application_name);
    if (!application) {
        auto header = insert_line(profile.lines, profile.lines.end(),
                                  "[" + escaped_name(application_name) + "]\n");
        application = &profile.applications[application_name];
        application->headers.push_back(header);
        application->last = header;
    }
    if (ProfileKey* key = find_key(*application, key_name)) {
        auto line = key->lines.back();
        key->lines.pop_back();
        bool had_others = !key->lines.empty();
        erase_key_lines(profile, *application, *key);
        std::string_view line_end = std::string_view(*line).substr(content_of(*line).size());
        *line = key_line(key_name, value, line_end);
        *key = ProfileKey{std::move(value), true, {line}};
        if (had_others) {
            drop_empty_sections(profile, application_name);
        }
        return;
    }
    auto line =
        insert_line(profile.lines, std::next(application->last), key_line(key_name, value, "\n"));
    application->last = line;
    application->keys[key_name] = ProfileKey{std::move(value), true, {line}};
}

bool delete_key(Profile& profile, const std::string& application_name,
                const std::string& key_name) {
    ProfileApplication* application = find_application(profile, application_name);
    ProfileKey* key = application ? find_key(*application, key_name) : nullptr;
    if (!key) {
        return false;
    }
    erase_key_lines(profile, *application, *key);
    application->keys.erase(key_name);
    if (application->keys.empty()) {
        drop_empty_sections(profile, application_name);
    }
    return true;
}

bool delete_application(Profile& profile, const std::string& name) {
    ProfileApplication* application = find_application(profile, name);
    if (!application) {
        return false;
    }
    bool had_keys = !application->keys.empty();
    for (const auto& [key_name, key] : application->keys) {
        erase_key_lines(profile, *application, key);
    }
    application->keys.clear();
    return drop_empty_sections(profile, name) || had_keys;
}

}  // namespace user_profile
