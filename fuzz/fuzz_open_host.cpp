// tsc_open_host against a peer that says what the input holds, then a scripted session
// (fuzz_session.h). Head bytes 1 and 2 pick the host and port texts: mostly the listener's
// address and decimal port, sometimes one of the other forms.
#include "fuzz_session.h"

namespace {

constexpr std::size_t head_size = 3;

} // namespace

TESK_FUZZ_SESSION_HOOKS(head_size)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run_session(
        data, size, head_size, [&](const fuzz::session_settings& set, tsc_session** out) {
            const fuzz::host_form& host = fuzz::host_forms[data[1] < 0xC0 ? 0 : data[1] % 8];
            bool port_reaches = false;
            const std::string port =
                fuzz::port_form(data[2] < 0xC0 ? 0 : data[2] % 8, &port_reaches);
            int rc = tsc_open_host(host.text, port.c_str(), set.rtimeout, set.stimeout,
                                   fuzz::open_mode(set), out);
            if (!*host.text || port.empty()) {
                if (rc != TSC_E_UNKNOWN)
                    fuzz::fail("an empty host or port text is not refused with -10");
            } else if (!host.reaches || !port_reaches) {
                if (rc != TSC_E_REFUSED)
                    fuzz::fail(
                        "a host or port that does not reach the server gives another code than -17",
                        std::to_string(rc));
            } else if (!fuzz::open_code(rc)) {
                fuzz::fail("tsc_open_host gave an unexpected code", std::to_string(rc));
            }
            return rc;
        });
    return 0;
}
