#pragma once

#include <httplib.h>

namespace standin {

class Model;

// Detached signature of the offered client update, served at "/update/<file name>.sig".
// Tests set it with POST /standin/update-signature {"signature": "<hex bytes>"} ("" removes it);
// offering a new update through /standin/update keeps the signature until it is set again.
// Registered before the service's own routes, which would take the ".sig" path as a package name.
void installUpdateSignature(httplib::Server &server, Model &model);

} // namespace standin
