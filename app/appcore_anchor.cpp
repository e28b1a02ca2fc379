// Keeps the app core library non-empty while the folder holds only entry points.
namespace voriz { int appcore_anchor = 0; }
