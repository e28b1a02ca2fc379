// Keeps the library non-empty while the folder has no sources yet.
namespace voriz { int isql_anchor = 0; }
