#pragma once

#include <boost/program_options.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Tools {

// The sixteen options of the device program, captioned "Allowed options". No option declares a
// default: each reader applies its own through get_or.
boost::program_options::options_description makeOptionsDescription();

// Parses the command line into `options`. Returns the exit status when the program must end here:
// after "help" (the option list) or a parse error ("error parsing options: ..."), both printed to `out`.
std::optional<int> parseCommandLine(int argc, const char* const argv[],
                                    boost::program_options::variables_map& options, std::ostream& out);

// The option's stored value when present, otherwise the default. A stored value of another type
// is the library's any-cast error.
template <typename T>
T get_or(const boost::program_options::variables_map& options, const std::string& name, const T& fallback) {
    auto it = options.find(name);
    if (it == options.end() || it->second.empty()) {
        return fallback;
    }
    return it->second.as<T>();
}

extern template std::string get_or<std::string>(const boost::program_options::variables_map&,
                                                const std::string&, const std::string&);
extern template std::vector<std::string> get_or<std::vector<std::string>>(
    const boost::program_options::variables_map&, const std::string&, const std::vector<std::string>&);
extern template int get_or<int>(const boost::program_options::variables_map&, const std::string&, const int&);

// The home folder: HOME, or the password database's entry of the current user when HOME is unset.
std::string homeDirectory();

// The defaults of the folder and file options, formatted with the home folder.
std::string defaultRootDir();
std::string defaultDebugDir();
std::string defaultBeatLibraryPath();
std::string defaultSettingsDir();

}  // namespace Tools
