// The toolkit library is the sum of its folder modules; this unit only gives it a body.
namespace toolkit {
const char* toolkitName() { return "toolkit"; }
}  // namespace toolkit
