// Keeps the library non-empty while the folder has no sources yet.
namespace voriz { int db_anchor = 0; }
