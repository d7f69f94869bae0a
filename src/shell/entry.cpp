// The program shell: entry, main loop, title, logo, help.
