// Loading the simulator's JSON data file and the look-ups and seat counts the commands use.
#include "sim_data.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace licsim {

held_option* user_def::find_option(std::uint16_t number) {
    for (auto& o : options)
        if (o.number == number)
            return &o;
    return nullptr;
}

const option_def* application::find_option(std::uint16_t number) const {
    for (const auto& o : options)
        if (o.number == number)
            return &o;
    return nullptr;
}

user_def* application::find_user(const std::string& user) {
    for (auto& u : users)
        if (u.name == user)
            return &u;
    return nullptr;
}

application* server_data::find_application(std::uint32_t code) {
    for (auto& a : applications)
        if (a.code == code)
            return &a;
    return nullptr;
}

counters server_data::count(const application& app, std::uint16_t option) const {
    counters c;
    if (option == 0) {
        c.max_users = app.max_users;
        for (const auto& u : app.users) {
            if (u.condition == user_condition::login)
                ++c.used;
            if (u.type == hold_type::permanent)
                ++c.reserved;
        }
        c.available = c.max_users > c.used ? c.max_users - c.used : 0;
        return c;
    }
    const option_def* def = app.find_option(option);
    if (def)
        c.max_users = def->max_users;
    std::uint32_t idle_reserved = 0;
    for (const auto& u : app.users) {
        for (const auto& h : u.options) {
            if (h.number != option)
                continue;
            if (h.in_use())
                ++c.used;
            if (h.type == hold_type::permanent) {
                ++c.reserved;
                if (!h.in_use())
                    ++idle_reserved;
            }
        }
    }
    // A reserved seat that is not in use is still not available to others.
    const std::uint32_t taken = c.used + idle_reserved;
    c.available = c.max_users > taken ? c.max_users - taken : 0;
    return c;
}

namespace {

// Thrown by fail and caught in load_data; it is not derived from std::exception, so a handler for
// that type would miss it.
struct load_error {
    std::string text;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw load_error{where + ": " + what};
}

// Numbers may be written as JSON numbers or as texts ("0x1A2B", "10001").
std::uint64_t read_number(const QJsonObject& o, const char* key, const std::string& where,
                          std::uint64_t max, bool required = true, std::uint64_t fallback = 0) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            fail(where, std::string("missing \"") + key + "\"");
        return fallback;
    }
    std::uint64_t n = 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d != static_cast<double>(static_cast<std::uint64_t>(d)))
            fail(where, std::string("\"") + key + "\" is not a whole non-negative number");
        n = static_cast<std::uint64_t>(d);
    } else if (v.isString()) {
        bool ok = false;
        n = v.toString().toULongLong(&ok, 0);
        if (!ok)
            fail(where, std::string("\"") + key + "\" is not a number");
    } else {
        fail(where, std::string("\"") + key + "\" is not a number");
    }
    if (n > max)
        fail(where, std::string("\"") + key + "\" is out of range");
    return n;
}

std::int32_t read_signed(const QJsonObject& o, const char* key, const std::string& where,
                         std::int32_t fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        fail(where, std::string("\"") + key + "\" is not a number");
    const double d = v.toDouble();
    if (d < -2147483648.0 || d > 2147483647.0 ||
        d != static_cast<double>(static_cast<std::int64_t>(d)))
        fail(where, std::string("\"") + key + "\" is out of range");
    return static_cast<std::int32_t>(d);
}

std::string read_text(const QJsonObject& o, const char* key, const std::string& where,
                      bool required = true, const std::string& fallback = {}) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            fail(where, std::string("missing \"") + key + "\"");
        return fallback;
    }
    if (!v.isString())
        fail(where, std::string("\"") + key + "\" is not a text");
    const QByteArray bytes = v.toString().toUtf8();
    std::string s(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A protocol line cannot carry a line break; refuse it here rather than send a broken body.
    if (s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos)
        fail(where, std::string("\"") + key + "\" holds a line break");
    return s;
}

// A name given as its bytes in hexadecimal ("<key>_hex": "4AE972F46D65"), so that a file
// can hold names in any encoding, or none; false when the object has no such field.
bool read_hex_text(const QJsonObject& o, const char* key, const std::string& where,
                   std::string& out) {
    const std::string hex_key = std::string(key) + "_hex";
    const QJsonValue v = o.value(QLatin1String(hex_key.c_str()));
    if (v.isUndefined() || v.isNull())
        return false;
    if (o.contains(QLatin1String(key)))
        fail(where, "both \"" + std::string(key) + "\" and \"" + hex_key + "\"");
    const QByteArray hex = v.isString() ? v.toString().toLatin1() : QByteArray();
    const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
    if (hex.isEmpty() || hex.size() % 2 != 0 || !digits)
        fail(where, "\"" + hex_key + "\" is not an even number of hexadecimal digits");
    const QByteArray bytes = QByteArray::fromHex(hex);
    out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (out.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        fail(where, "\"" + hex_key + "\" holds a line break or a NUL byte");
    return true;
}

// A name as the answers carry it after "key: ": the client's patterns need at least one
// character and take blanks before the name as part of the separator. Given as text or,
// as "<key>_hex", as bytes.
std::string read_name(const QJsonObject& o, const char* key, const std::string& where) {
    std::string s;
    if (!read_hex_text(o, key, where, s))
        s = read_text(o, key, where);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        fail(where, std::string("\"") + key + "\" is empty or begins with a blank");
    return s;
}

hold_type read_hold(const QJsonObject& o, const char* key, const std::string& where,
                    hold_type fallback) {
    const std::string t = read_text(o, key, where, false,
                                    fallback == hold_type::permanent ? "permanent" : "temporary");
    if (t == "permanent")
        return hold_type::permanent;
    if (t == "temporary" || t == "ephemeral")
        return hold_type::temporary;
    fail(where, std::string("\"") + key + "\" must be permanent or temporary");
}

user_condition read_condition(const QJsonObject& o, const std::string& where) {
    const std::string t = read_text(o, "condition", where, false, "logout");
    if (t == "login")
        return user_condition::login;
    if (t == "logout")
        return user_condition::logout;
    fail(where, "\"condition\" must be login or logout");
}

QJsonArray read_array(const QJsonObject& o, const char* key, const std::string& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        fail(where, std::string("\"") + key + "\" is not a list");
    return v.toArray();
}

// True when text is `parts` runs of decimal digits joined by single dots.
bool dotted_numbers(const std::string& text, int parts) {
    int seen = 1;
    bool digit = false;
    for (unsigned char c : text) {
        if (c == '.') {
            if (!digit)
                return false;
            ++seen;
            digit = false;
        } else if (std::isdigit(c)) {
            digit = true;
        } else {
            return false;
        }
    }
    return digit && seen == parts;
}

QJsonObject as_object(const QJsonValue& v, const std::string& where) {
    if (!v.isObject())
        fail(where, "not an object");
    return v.toObject();
}

user_def read_user(const QJsonObject& o, const application& app, const std::string& where,
                   const std::string& demo_user) {
    user_def u;
    u.name = read_name(o, "name", where);
    if (u.name == "$USER")
        u.name = demo_user;
    if (u.name.empty() || std::isspace(static_cast<unsigned char>(u.name[0])))
        fail(where, "user name empty or beginning with a blank");
    u.type = read_hold(o, "type", where, hold_type::permanent);
    u.condition = read_condition(o, where);
    const QJsonArray held = read_array(o, "options", where);
    for (qsizetype i = 0; i < held.size(); ++i) {
        const std::string w = where + " option " + std::to_string(i);
        const QJsonObject h = as_object(held[i], w);
        held_option ho;
        ho.number = static_cast<std::uint16_t>(read_number(h, "number", w, 0xFFFF));
        if (!app.find_option(ho.number))
            fail(w, "option " + std::to_string(ho.number) + " is not an option of the application");
        if (u.find_option(ho.number))
            fail(w, "option held twice");
        ho.type = read_hold(h, "type", w, hold_type::temporary);
        ho.remaining = read_signed(h, "remaining", w, -1);
        u.options.push_back(ho);
    }
    return u;
}

application read_application(const QJsonObject& o, const std::string& where,
                             const std::string& demo_user) {
    application app;
    app.code = static_cast<std::uint32_t>(read_number(o, "code", where, 0xFFFFFFFFu));
    // The client skips the codes 0 and 0xFFFFFFFF in a list of applications.
    if (app.code == 0 || app.code == 0xFFFFFFFFu)
        fail(where, "application code 0 or 0xFFFFFFFF");
    app.name = read_name(o, "name", where);
    app.version = static_cast<std::uint32_t>(read_number(o, "version", where, 0x7FFFFFFF));
    // A version of 0 could not be named in the answer to a release with another version.
    if (app.version == 0)
        fail(where, "version 0");
    app.max_users = static_cast<std::uint32_t>(read_number(o, "max_users", where, 0xFFFF));
    app.serial = read_text(o, "serial", where);
    if (app.serial.size() != 5 || !std::all_of(app.serial.begin(), app.serial.end(),
                                               [](unsigned char c) { return std::isdigit(c); }))
        fail(where, "\"serial\" must be five digits");
    const QJsonArray opts = read_array(o, "options", where);
    for (qsizetype i = 0; i < opts.size(); ++i) {
        const std::string w = where + " option " + std::to_string(i);
        const QJsonObject x = as_object(opts[i], w);
        option_def d;
        d.number = static_cast<std::uint16_t>(read_number(x, "number", w, 0xFFFF));
        d.code = static_cast<std::uint16_t>(read_number(x, "code", w, 0xFFFF));
        d.name = read_name(x, "name", w);
        d.max_users = static_cast<std::uint32_t>(read_number(x, "max_users", w, 0xFFFF));
        if (d.number == 0)
            fail(w, "option number 0");
        // The client refuses a list of options in which one has the code 0.
        if (d.code == 0)
            fail(w, "option code 0");
        if (app.find_option(d.number))
            fail(w, "option number given twice");
        app.options.push_back(d);
    }
    const QJsonArray users = read_array(o, "users", where);
    std::unordered_set<std::string> names; // a look-up each, however many users there are
    for (qsizetype i = 0; i < users.size(); ++i) {
        const std::string w = where + " user " + std::to_string(i);
        user_def u = read_user(as_object(users[i], w), app, w, demo_user);
        if (!names.insert(u.name).second)
            fail(w, "user " + u.name + " given twice");
        app.users.push_back(std::move(u));
    }
    return app;
}

} // namespace

bool load_data(const std::string& path, const std::string& demo_user, server_data& out,
               std::string& error) {
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    if (doc.isNull()) {
        error = path + ": " + perr.errorString().toStdString() + " at offset " +
                std::to_string(perr.offset);
        return false;
    }
    try {
        if (!doc.isObject())
            fail(path, "the top level is not an object");
        const QJsonObject top = doc.object();
        server_data d;
        const QJsonObject mgr = as_object(top.value(QLatin1String("manager")), path + " manager");
        if (!read_hex_text(mgr, "name", path + " manager", d.manager_name))
            d.manager_name = read_text(mgr, "name", path + " manager");
        d.manager_password = read_text(mgr, "password", path + " manager");
        if (d.manager_name.empty() || d.manager_password.empty())
            fail(path + " manager", "empty name or password");
        d.keypod_status = static_cast<int>(read_number(top, "keypod_status", path, 599, false, 0));
        if (d.keypod_status != 0 && d.keypod_status != 501 && d.keypod_status != 503)
            fail(path, "\"keypod_status\" must be 0, 501 or 503");
        const QJsonValue greet = top.value(QLatin1String("greeting"));
        if (greet.isObject()) {
            const QJsonObject g = greet.toObject();
            d.first_line = read_text(g, "first_line", path + " greeting", false, d.first_line);
            d.protocol_version =
                read_text(g, "protocol_version", path + " greeting", false, d.protocol_version);
            d.server_version =
                read_text(g, "server_version", path + " greeting", false, d.server_version);
        }
        // The client checks both versions in the greeting: two and three decimal numbers.
        if (!dotted_numbers(d.protocol_version, 2) || !dotted_numbers(d.server_version, 3))
            fail(path + " greeting", "protocol_version must be N.N and server_version N.N.N");
        const QJsonArray apps = read_array(top, "applications", path);
        for (qsizetype i = 0; i < apps.size(); ++i) {
            const std::string w = path + " application " + std::to_string(i);
            application app = read_application(as_object(apps[i], w), w, demo_user);
            if (d.find_application(app.code))
                fail(w, "application code given twice");
            d.applications.push_back(std::move(app));
        }
        out = std::move(d);
        return true;
    } catch (const load_error& e) {
        error = e.text;
        return false;
    }
}

} // namespace licsim
