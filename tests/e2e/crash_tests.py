"""Crash safety: changes through the bridge, SIGKILL at random moments, a restart with the same HOME; nothing answered as saved is ever lost."""

GROUPS = {"crash": []}
