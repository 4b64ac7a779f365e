#include "sysop/web/listen_owner.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr const char *kListen = "0A";  // TCP_LISTEN in the tables' st column

// The tables write an address as 32-bit words in the machine's byte order.
bool parse_words(const std::string &hex, unsigned char *out, size_t words) {
    if (hex.size() != words * 8) return false;
    for (size_t w = 0; w < words; ++w) {
        char *end = nullptr;
        const std::string part = hex.substr(w * 8, 8);
        unsigned long v = std::strtoul(part.c_str(), &end, 16);
        if (*end != '\0') return false;
        uint32_t word = static_cast<uint32_t>(v);
        std::memcpy(out + w * 4, &word, 4);
    }
    return true;
}

bool parse_address(const std::string &hex, boost::asio::ip::address &out) {
    if (hex.size() == 8) {
        boost::asio::ip::address_v4::bytes_type b;
        if (!parse_words(hex, b.data(), 1)) return false;
        out = boost::asio::ip::address_v4(b);
        return true;
    }
    boost::asio::ip::address_v6::bytes_type b;
    if (!parse_words(hex, b.data(), 4)) return false;
    out = boost::asio::ip::address_v6(b);
    return true;
}

// A listener bound to `bound` takes connections to `wanted`.
bool takes(const boost::asio::ip::address &bound, const boost::asio::ip::address &wanted) {
    if (bound == wanted || bound.is_unspecified()) return true;
    if (bound.is_v6() && wanted.is_v4()) {
        auto b6 = bound.to_v6();
        return b6.is_v4_mapped() && b6 == boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, wanted.to_v4());
    }
    return false;
}

}  // namespace

std::vector<uid_t> tcp_listener_owners(const boost::asio::ip::address &address, unsigned short port,
                                       const std::vector<std::string> &tables) {
    std::vector<uid_t> owners;
    for (const std::string &table : tables) {
        std::istringstream lines(table);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            // sl local rem st queues timer retransmits uid ...
            std::istringstream f(line);
            std::string sl, local, remote, st, queues, timer, retransmits;
            long uid = -1;
            if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid)) continue;
            if (st != kListen || uid < 0) continue;
            const size_t colon = local.find(':');
            if (colon == std::string::npos) continue;
            char *end = nullptr;
            const std::string port_hex = local.substr(colon + 1);
            unsigned long p = std::strtoul(port_hex.c_str(), &end, 16);
            boost::asio::ip::address bound;
            if (*end != '\0' || p != port || !parse_address(local.substr(0, colon), bound)) continue;
            if (takes(bound, address)) owners.push_back(static_cast<uid_t>(uid));
        }
    }
    return owners;
}

std::vector<uid_t> tcp_listener_owners(const boost::asio::ip::address &address, unsigned short port) {
    std::vector<std::string> tables;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        tables.push_back(text.str());
    }
    return tcp_listener_owners(address, port, tables);
}
