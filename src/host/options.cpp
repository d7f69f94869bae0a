// The hosts.
