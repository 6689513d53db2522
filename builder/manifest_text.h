// manifest_text.h - the stub's manifest for a branded build
//
// Windows shows a program's manifest identity and description (in the
// properties of a side-by-side assembly, in event logs of activation
// errors), so a branded build carries the product's own: the assembly name
// made from ProductName, the description FileDescription (or ProductName),
// the assembly version FileVersion's numbers; --admin asks for
// requireAdministrator.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A valid assembly name for a product name: ASCII letters, digits, '-' and
// '_' kept, every other run of characters one '.', no '.' at either end
// ("Example Application 2" gives "Example.Application.2"); "Setup" when
// nothing is left (a name in another script).
std::string ZemAssemblyName(const std::u16string& product);

// Rewrites manifest (the stub's, as UTF-8 XML) for the version strings given
// with --version-info and the --admin choice. False with *error when the
// manifest lacks what is to be changed (an identity, a description, the
// asInvoker level).
bool ZemBrandManifest(const std::vector<std::pair<std::u16string, std::u16string>>& version, bool admin,
                      std::string* manifest, std::string* error);
