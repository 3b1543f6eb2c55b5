// The simulated licence server's state: applications, options, users and leases, and the
// manager account. Loaded once from a JSON file; the management commands read and change it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace licsim {

enum class hold_type { permanent, temporary };
enum class user_condition { login, logout };

// One option that an application offers.
struct option_def {
    std::uint16_t number = 0; // protocol option number, written "%05u"
    std::uint16_t code = 0;   // option code, written "0x%04X"
    std::string name;
    std::uint32_t max_users = 0; // seats of this option
};

// One option that a user holds: permanently (reserved for him) or ephemerally (leased while used).
struct held_option {
    std::uint16_t number = 0;
    hold_type type = hold_type::temporary;
    std::int32_t remaining = -1; // 0 or more: the lease is in use; below 0: not in use
    bool in_use() const { return remaining >= 0; }
};

struct user_def {
    std::string name;
    hold_type type = hold_type::permanent;
    user_condition condition = user_condition::logout;
    std::vector<held_option> options;

    held_option* find_option(std::uint16_t number);
};

struct application {
    std::uint32_t code = 0;
    std::string name;
    std::uint32_t version = 0;
    std::uint32_t max_users = 0;
    std::string serial; // exactly five digits
    std::vector<option_def> options;
    std::vector<user_def> users;

    const option_def* find_option(std::uint16_t number) const;
    user_def* find_user(const std::string& name);
};

// Seat counters of an application (option 0) or of one option.
struct counters {
    std::uint32_t max_users = 0;
    std::uint32_t used = 0;
    std::uint32_t available = 0;
    std::uint32_t reserved = 0;
};

struct server_data {
    std::string manager_name;
    std::string manager_password;
    // 0 when the hardware key is attached; otherwise the status (501 or 503) that every
    // management command and the manager login are answered with.
    int keypod_status = 0;
    std::string first_line = "licence server simulator";
    std::string protocol_version = "5.2";
    std::string server_version = "5.2.21";
    std::vector<application> applications;

    application* find_application(std::uint32_t code);
    counters count(const application& app, std::uint16_t option) const;
};

// Reads the JSON data file. A user name "$USER" is replaced by demo_user. On failure returns
// false and puts a readable reason into error.
bool load_data(const std::string& path, const std::string& demo_user, server_data& out,
               std::string& error);

} // namespace licsim
