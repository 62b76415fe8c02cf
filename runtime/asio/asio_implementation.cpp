// Boost.Asio's own implementation (io_context, the reactor, strands, timers,
// errors), compiled once here. Every file that includes Asio is built with
// BOOST_ASIO_SEPARATE_COMPILATION, so it declares these functions instead of
// compiling its own inline copy of them.
#include <boost/asio/impl/src.hpp>
