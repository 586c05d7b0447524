/*
 * Turns the program's arguments into a map of options and works out the default paths that lie
 * under the user's home folder. parseCommandLine builds the description, lets the library fill the
 * caller's map and answers with an exit status, or with nothing when the program should go on.
 * While the map is being filled, the library calls validate for the port option. The path defaults
 * don't look at the map: they ask homeDirectory afresh on every call, for the caller to pass to
 * get_or.
 */
#include "tools/CommandLine.h"

#include "tools/Log.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>

namespace boost {
// The library's own conversion reads "-1" as 65535; a port is a plain decimal number up to 65535.
// Declared in namespace boost so that the option parser finds it through boost::any.
void validate(boost::any& value, const std::vector<std::string>& tokens, std::uint16_t*, long) {
    using namespace boost::program_options;
    // Throws when the value is already set, so giving the port twice is an error and the last one
    // does not win.
    validators::check_first_occurrence(value);
    const std::string& text = validators::get_single_string(tokens);
    // Five characters are the length of "65535", so the conversion below sees at most 99999 and
    // can't overflow. Leading zeros count towards the length: "00080" is port 80, "000080" is
    // refused.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw invalid_option_value(text);
    }
    unsigned long number = std::stoul(text);
    // Five digits can still be too many: without this check "70000" would wrap to 4464 in the
    // cast.
    if (number > 65535) {
        throw invalid_option_value(text);
    }
    // The stored type must be exactly the option's declared one, or reading it back fails with a
    // bad any-cast.
    value = boost::any(static_cast<std::uint16_t>(number));
}
}  // namespace boost

namespace Tools {

namespace po = boost::program_options;

po::options_description makeOptionsDescription() {
    po::options_description description("Allowed options");
    // The options holding a vector may be repeated, each occurrence adding one entry; repeating
    // one that holds a single value is a parse error.
    description.add_options()                                                                      //
        ("help", "produce help message")                                                           //
        ("alsa", po::value<std::vector<std::string>>(), "capture/playback device")                 //
        ("alsa-controls", po::value<std::string>(), "device for alsa controls, e.g. 'hw:Tavrel'")  //
        ("num-periods", po::value<int>(), "num alsa periods")                                      //
        ("frames-per-period", po::value<int>(), "num alsa frames per periods")                     //
        ("midi-ui", po::value<std::string>(), "alsa midi device for the tavrel hardware UI")       //
        ("framebuffer", po::value<std::string>(),
         "framebuffer to draw on, e.g. /dev/fb1 (default /dev/fb0)")  //
        ("screen-resolution", po::value<std::string>(),
         "layout size, e.g. 1280x720; read from the framebuffer if unset")  //
        ("midi-controller", po::value<std::vector<std::string>>(),
         "alsa midi device for receiving midi controller data")                                             //
        ("init", po::value<std::string>(), "where to load/store state")                                     //
        ("root-dir", po::value<std::string>(), "where to find/store audio, mount external devices")         //
        ("debug-dir", po::value<std::string>(), "directory watched for svg overlays shown in the ui")       //
        ("beat-library", po::value<std::string>(), "where to store/load beat library")                      //
        ("settings-dir", po::value<std::string>(), "where to store/load various settings (midi sync etc)")  //
        ("viewer-port", po::value<std::uint16_t>(),
         "serve the 3d web viewer and the device state on this port")  //
        ("viewer-dir", po::value<std::string>(), "where the 3d web viewer's html and assets live");
    return description;
}

std::optional<int> parseCommandLine(int argc, const char* const argv[], po::variables_map& options,
                                    std::ostream& out) {
    auto description = makeOptionsDescription();
    try {
        // Unknown options and refused values, including those from validate, surface here as
        // exceptions and end in the handler below.
        po::store(po::parse_command_line(argc, argv, description), options);
        po::notify(options);
    } catch (const std::exception& e) {
        out << "error parsing options: " << e.what() << "\n" << std::flush;
        return 1;
    }
    // Reached only after a successful parse: "help" next to a bad option prints the error, not the
    // list.
    if (options.count("help")) {
        out << description << "\n" << std::flush;
        return 1;
    }
    return std::nullopt;
}

// These match the extern declarations in the header, which keep other sources from instantiating
// the same three types themselves.
template std::string get_or<std::string>(const po::variables_map&, const std::string&, const std::string&);
template std::vector<std::string> get_or<std::vector<std::string>>(const po::variables_map&,
                                                                   const std::string&,
                                                                   const std::vector<std::string>&);
template int get_or<int>(const po::variables_map&, const std::string&, const int&);

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME")) {
        return home;
    }
    // Without HOME the defaults would format a null pointer; the user's entry is the same folder.
    std::string result;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may name no size (-1), hence the fallback. The entry's strings live in this
    // buffer, so the folder is copied into the result before it goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are checked. Any
    // failure leaves the returned string empty.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        result = found->pw_dir;
    }
    return result;
}

std::string defaultRootDir() {
    // An absolute home gives a doubled slash, "/home/ann" becoming "//home/ann/Music/", which
    // Linux resolves like a single one.
    return format("/%s/Music/", homeDirectory().c_str());
}
std::string defaultDebugDir() {
    return format("/%s/Debug/", homeDirectory().c_str());
}
std::string defaultBeatLibraryPath() {
    return format("/%s/.tavrel-beat-library.json", homeDirectory().c_str());
}
std::string defaultSettingsDir() {
    return format("/%s/.tavrel-settings/", homeDirectory().c_str());
}

}  // namespace Tools
