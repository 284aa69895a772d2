// Keeps the design library non-empty until its first source file lands; delete then.
