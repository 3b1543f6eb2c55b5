// tsc_open on a configuration whose server slots, count, current server and port text come
// from the input, against a peer that says what the input holds, then a scripted session
// (fuzz_session.h). Head bytes 1 and 2 pick the host text of each slot (a nibble each), byte 3
// the server count (-1 to 5), byte 4 the current server (-2 to 4), byte 5 the port text. The
// slot the open reaches, or -17 and current server -1 when none does, is checked against the
// order of trial: the current server first, then every slot in order.
#include "fuzz_session.h"

namespace {

constexpr std::size_t head_size = 6;

} // namespace

TESK_FUZZ_SESSION_HOOKS(head_size)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run_session(
        data, size, head_size, [&](const fuzz::session_settings& set, tsc_session** out) {
            tsc_config cfg{};
            bool reaches[TSC_CONFIG_MAX_SERVERS];
            bool port_reaches = false;
            const std::string port = fuzz::port_form(data[5], &port_reaches);
            for (int i = 0; i < TSC_CONFIG_MAX_SERVERS; ++i) {
                const fuzz::host_form& h = fuzz::host_forms[(data[1 + i / 2] >> (4 * (i % 2))) % 8];
                std::snprintf(cfg.servers[i], sizeof cfg.servers[i], "%s", h.text);
                reaches[i] = h.reaches && port_reaches;
            }
            std::snprintf(cfg.port, sizeof cfg.port, "%s", port.c_str());
            cfg.server_count = data[3] % 7 - 1;
            cfg.current_server = data[4] % 7 - 2;
            // The mode as the tools take it from the configuration.
            cfg.mode_5221 = set.plain ? TSC_MODE_PLAIN : data[5] >> 4;
            const int mode = tsc_open_mode_of(&cfg);
            if (mode != fuzz::open_mode(set) || tsc_open_mode_of(nullptr) != TSC_OPEN_ENCIPHERED)
                fuzz::fail("the mode of a configuration is not the one its 5221 value asks for");

            const int count = std::clamp(cfg.server_count, 0, int{TSC_CONFIG_MAX_SERVERS});
            int chosen = -1;
            if (cfg.current_server >= 0 && cfg.current_server < count &&
                reaches[cfg.current_server])
                chosen = cfg.current_server;
            for (int i = 0; chosen < 0 && i < count; ++i)
                if (reaches[i])
                    chosen = i;
            const int current_before = cfg.current_server;

            int rc = tsc_open(&cfg, set.rtimeout, set.stimeout, mode, out);
            if (!cfg.servers[0][0] || !cfg.port[0]) {
                if (rc != TSC_E_UNKNOWN || cfg.current_server != current_before)
                    fuzz::fail("an empty first slot or port is not refused with -10 alone");
            } else if (chosen < 0) {
                if (rc != TSC_E_REFUSED || cfg.current_server != -1)
                    fuzz::fail("no slot reaches the server, yet not -17 with current server -1",
                               std::to_string(rc));
            } else {
                if (cfg.current_server != chosen)
                    fuzz::fail("the open took another slot than the order of trial gives",
                               std::to_string(cfg.current_server) + " for " +
                                   std::to_string(chosen));
                if (!fuzz::open_code(rc))
                    fuzz::fail("tsc_open gave an unexpected code", std::to_string(rc));
            }
            return rc;
        });
    return 0;
}
