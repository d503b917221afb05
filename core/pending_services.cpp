// Temporary bodies of services whose subsystems are not built yet. Each body sits under a comment
// naming what replaces it, and is deleted when the real one lands.
