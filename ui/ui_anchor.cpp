// Keeps the library non-empty while the folder has no sources yet.
namespace voriz { int ui_anchor = 0; }
