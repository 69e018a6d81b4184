// The application logic module is the sum of the folders below app/; this unit gives it a body.
namespace kestrune {
extern "C" const char* kestruneAppModuleName() { return "app"; }
}  // namespace kestrune
