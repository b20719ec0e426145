#pragma once
// Facts the build fixes: where the source tree is (resources are read from it
// until the application is packaged) and the project's version. They live in
// one generated file so that no other compile depends on the checkout's path
// and a compile cache shared between checkouts still hits.
namespace rt::build {

const char* sourceDir();
const char* version();

}  // namespace rt::build
