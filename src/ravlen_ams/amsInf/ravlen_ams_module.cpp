// Keeps the pools library non-empty while its classes land one by one.
namespace ams { int moduleTag() { return 0; } }
