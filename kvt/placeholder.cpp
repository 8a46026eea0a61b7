// Removed when this subsystem's first source lands.
