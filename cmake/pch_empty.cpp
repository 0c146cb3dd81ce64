// Source of the targets that only build the shared precompiled headers.
