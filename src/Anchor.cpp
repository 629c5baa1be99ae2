// Anchor translation unit: the core library always has at least one object.
