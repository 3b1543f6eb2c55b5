# The client library's sources in layer order: error codes and text utilities at the bottom;
# configuration, digests and ciphers, transport and records on them; parsers; the session
# handle, the framing, the session and, on top, the commands. lib/ builds them; the fuzz
# build (fuzz/) compiles the same list with its instrumentation.
set(TESK_LIB_SOURCES
  errors.cpp
  text.cpp
  config.cpp
  crypto.cpp
  net_transport.cpp
  records.cpp
  parsers.cpp
  handle.cpp
  framing.cpp
  session.cpp
  commands.cpp)
list(TRANSFORM TESK_LIB_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/src/)
