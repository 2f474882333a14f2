# (cases to come)
