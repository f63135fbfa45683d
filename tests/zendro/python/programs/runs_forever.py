import time

model = gp.Model('OPLModel')
while True:
    time.sleep(0.05)
